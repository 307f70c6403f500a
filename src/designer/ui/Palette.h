// The palette of control classes the form designer inserts: one checkable
// tool button per class, with an icon drawn for the class (the product's
// bitmaps are not here) and the class name as tool tip. At most one button
// is down; clicking the down button releases it. Whoever embeds the
// palette reads ChosenClass when the surface asks which class to insert,
// and calls Release once the control is in.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>

class QToolButton;
class QButtonGroup;

namespace designer::ui {

class Palette : public QWidget {
  Q_OBJECT

 public:
  // The classes of designed forms, in button order.
  static QStringList DefaultClasses();

  explicit Palette(QWidget* parent = nullptr) : Palette(DefaultClasses(), parent) {}
  explicit Palette(const QStringList& classNames, QWidget* parent = nullptr);

  // The class of the button that is down; empty when none is.
  QString ChosenClass() const;
  QToolButton* Button(const QString& className) const;
  const QStringList& Classes() const { return classNames_; }

 public Q_SLOTS:
  // Releases the down button, if any.
  void Release();

 Q_SIGNALS:
  void ChosenClassChanged(const QString& className);

 private:
  void Clicked(QToolButton* button);

  QStringList classNames_;
  std::map<QString, QToolButton*> buttons_;  // Owned by this widget.
  QToolButton* down_ = nullptr;
};

}  // namespace designer::ui
