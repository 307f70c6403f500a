// A work panel on a design surface, shown on the offscreen platform, with
// the surface's signals recorded and the mouse driven on the layer that
// takes it; shared by the surface and inspector tests.
#pragma once

#include "designer/ui/FormDesigner.h"

#include "controls/ControlClasses.h"
#include "controls/ExtCtrls.h"
#include "controls/qt/QtControls.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace designer::ui {

class DesignSurfaceFixture : public ::testing::Test {
 protected:
  using TControl = controls::TControl;

  void SetUp() override {
    ASSERT_NE(qApp, nullptr);
    controls::qt::InstallQtControls();
    controls::RegisterControlClasses();
    root_ = std::make_unique<controls::TPanel>(nullptr);
    root_->SetName(u"WorkPanel");
    root_->SetBounds(20, 20, 440, 350);
    designer_ = std::make_unique<FormDesigner>();
    designer_->resize(500, 420);
    designer_->SetSurface(root_.get());
    designer_->reportError = [this](const QString& text) { errors_.push_back(text); };
    QObject::connect(designer_.get(), &FormDesigner::ControlInserting, [this](QString& cls) { cls = nextClass_; });
    QObject::connect(designer_.get(), &FormDesigner::ControlInserted, [this](TControl* c) {
      inserted_.push_back(c);
      nextClass_.clear();
    });
    QObject::connect(designer_.get(), &FormDesigner::BeforeDelete,
                     [this](TControl* c) { deleted_.push_back(QString::fromStdU16String(c->Name())); });
    designer_->show();
    QApplication::processEvents();
    ASSERT_NE(Overlay(), nullptr);
  }
  void TearDown() override {
    designer_.reset();
    root_.reset();
    controls::qt::UninstallQtControls();
  }

  // A point of the work panel in surface coordinates.
  QPoint At(int x, int y) const { return QPoint(root_->Left() + x, root_->Top() + y); }
  // The layer over the controls that takes the mouse; it covers the
  // surface, so its points are the surface's.
  QWidget* Overlay() const { return designer_->findChild<QWidget*>("FormDesignerOverlay"); }
  void Click(const QPoint& p, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(Overlay(), Qt::LeftButton, mods, p); }
  void Drag(const QPoint& from, const QPoint& to) {
    QTest::mousePress(Overlay(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Overlay(), from + (to - from) / 2);
    QTest::mouseMove(Overlay(), to);
    QTest::mouseRelease(Overlay(), Qt::LeftButton, {}, to);
  }
  TControl* Insert(const QString& cls, const QPoint& p) {
    nextClass_ = cls;
    size_t before = inserted_.size();
    Click(p);
    return inserted_.size() > before ? inserted_.back() : nullptr;
  }
  static QRect Bounds(const TControl& c) { return QRect(c.Left(), c.Top(), c.Width(), c.Height()); }

  std::unique_ptr<controls::TPanel> root_;
  std::unique_ptr<FormDesigner> designer_;
  QString nextClass_;
  std::vector<TControl*> inserted_;
  QStringList deleted_;
  QStringList errors_;
};

}  // namespace designer::ui
