// The conversions every peer uses and the look-up of the peer table.
#include "controls/qt/QtPeer.h"

#include <QGuiApplication>

namespace controls::qt {

QString Q(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
WideString W(const QString& s) { return WideString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// Text shown by Qt with CR LF line breaks turned into LF, and back.
QString ToQtLines(const WideString& s) { return Q(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
WideString FromQtLines(const QString& s) {
  QString t = s;
  return W(t.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// A label shows "&x" as an underlined x in the class library; Qt labels
// without a buddy show the ampersand, so it goes ("&&" stays one "&").
QString LabelText(const WideString& caption) {
  QString out;
  const QString in = Q(caption);
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == u'&') {
      if (i + 1 < in.size() && in[i + 1] == u'&') out += u'&';
      ++i;
      if (i < in.size() && in[i] != u'&') out += in[i];
      continue;
    }
    out += in[i];
  }
  return out;
}

QColor ToQColor(TColor color) {
  // The system colours a form is designed with stand for the desktop's look,
  // so on screen they take the running style's palette; every other colour
  // (and ColorToRGB, which scripts see) keeps its fixed value.
  if (QGuiApplication::instance()) {
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
      case classes::clBtnFace:
      case classes::clMenu:
        return palette.color(QPalette::Window);
      case classes::clWindow:
        return palette.color(QPalette::Base);
      case classes::clWindowText:
        return palette.color(QPalette::Text);
      case classes::clBtnText:
      case classes::clMenuText:
        return palette.color(QPalette::ButtonText);
      case classes::clHighlight:
        return palette.color(QPalette::Highlight);
      case classes::clHighlightText:
        return palette.color(QPalette::HighlightedText);
      default:
        break;
    }
  }
  TColor rgb = classes::ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QFont ToQFont(const TFont& font, const QFont& base) {
  QFont f = base;
  f.setFamilies({QString::fromStdString(font.Name()), QStringLiteral("Sans Serif")});
  if (font.Height() < 0) {
    f.setPixelSize(-font.Height());
  } else if (font.Height() > 0) {
    f.setPixelSize(font.Height());
  }
  f.setBold(font.Style().Contains(classes::fsBold));
  f.setItalic(font.Style().Contains(classes::fsItalic));
  f.setUnderline(font.Style().Contains(classes::fsUnderline));
  f.setStrikeOut(font.Style().Contains(classes::fsStrikeOut));
  return f;
}

QImage ToQImage(const classes::TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < bitmap.Width(); ++x) row[x] = 0xFF000000u | (bitmap.Pixel(x, y) & 0xFFFFFFu);
  }
  return image;
}

std::unique_ptr<WidgetPeer> PeerTable::Make(TControl& control) const {
  for (const classes::TClassInfo* cls = &control.ClassInfo(); cls != nullptr; cls = cls->ClassParent()) {
    auto row = rows_.find(cls);
    if (row != rows_.end()) return row->second(control);
  }
  return nullptr;
}

}  // namespace controls::qt
