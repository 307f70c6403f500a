// The task-log view's rows.
#include "forall/TaskLogView.h"

#include "forall/BinaryXml.h"
#include "forall/FileRoutines.h"
#include "forall/Utf8Conv.h"
#include "forall/XmlDocument.h"
#include "rtl/AtomicFile.h"

namespace forall {

namespace {

// Images Read assigns itself: Start and Finish for top-level rows, and one for an action type the
// lookup does not know.
constexpr int kStartImage = 4;
constexpr int kFinishImage = 5;
constexpr int kUnknownActionImage = 1;

// A log without a byte-order mark whose declaration names ISO-8859-1, as
// the writers make them, handed to the reader as UTF-8, whatever the
// process code page is.
std::string AsReadable(std::string bytes) {
  // head runs to the first "?>", or over the whole text when there is none.
  std::string_view head = std::string_view(bytes).substr(0, bytes.find("?>"));
  if (head.substr(0, 5) != "<?xml") return bytes;
  std::string lower;
  for (char c : head) lower += rtl::AsciiLower(c);
  // The encoding test ignores case, so encoding="ISO-8859-1" is found.
  if (lower.find("iso-8859-1") == std::string::npos) return bytes;
  std::string utf8 = "\xEF\xBB\xBF";
  utf8.reserve(bytes.size() + bytes.size() / 8 + 3);
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      utf8 += ch;
    } else {
      // Latin-1 byte to two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9. The result starts with the UTF-8
      // byte-order mark.
      utf8 += char(0xC0 | (b >> 6));
      utf8 += char(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

// Characters below 256 taken as the bytes of a UTF-8 text.
WideString FromUtf8Characters(const WideString& s) {
  std::string bytes;
  bytes.reserve(s.size());
  // Only the low byte of each character is kept: the characters 0xC3 and 0xA9 give the bytes that
  // decode to U+00E9.
  for (char16_t c : s) bytes += char(c & 0xFF);
  return Utf8ToWide(bytes);
}

}  // namespace

int TaskLogView::GetActionImageIndex(std::u16string_view actionTypeName) const {
  // No lookup installed and a type the lookup does not know both give kUnknownActionImage.
  if (!imageLookup_) return kUnknownActionImage;
  return imageLookup_(actionTypeName).value_or(kUnknownActionImage);
}

bool TaskLogView::Read(const WideString& fileName, std::vector<TaskLogRow>& rows) const {
  XmlDocument doc;
  try {
    std::string sysPath;
    if (!ToSysPath(fileName, sysPath)) return false;
    std::string bytes = rtl::ReadFileBytes(sysPath);
    try {
      LoadXmlFromBytes(doc, AsReadable(bytes));
    } catch (...) {
      // A writer killed mid-entry leaves a torn end: the whole entries
      // before it are still shown.
      int64_t cut = TornLogCut(bytes, bytes, 0, TaskLogClosing());
      std::string_view closing = TaskLogClosing();
      // The task log's closing is tried first, then the general log's. When neither finds a cut,
      // the first parse error is rethrown and Read returns false.
      if (cut < 0) {
        cut = TornLogCut(bytes, bytes, 0, GeneralLogClosing());
        closing = GeneralLogClosing();
      }
      if (cut < 0) throw;
      // The cut is made on the bytes as read, which are then closed and converted again.
      bytes.resize(size_t(cut));
      bytes += closing;
      // doc is replaced so that nothing of the failed parse is kept.
      doc = XmlDocument();
      LoadXmlFromBytes(doc, AsReadable(bytes));
    }
  } catch (...) {
    return false;
  }
  const XmlElement* root = doc.DocumentElement();
  if (!root) return false;

  auto readRow = [&](const XmlElement& e, bool underGroup) {
    TaskLogRow row;
    if (e.HasAttr(u"DtTm")) {
      row.time = e.GetAttr(u"DtTm");
    } else {
      row.time = e.GetAttr(u"Dt");
      // Tm is joined with a blank only when Dt is not empty.
      if (e.HasAttr(u"Tm")) row.time += (row.time.empty() ? u"" : u" ") + e.GetAttr(u"Tm");
    }
    const bool utf8 = e.GetAttr(u"utf8") == u"1";
    row.text = utf8 ? FromUtf8Characters(e.GetAttr(u"Des")) : e.GetAttr(u"Des");
    const bool valueEntry = e.Name() == u"LogNd";
    if (valueEntry) row.value = utf8 ? FromUtf8Characters(e.GetAttr(u"Vl")) : e.GetAttr(u"Vl");
    // Value entries and grouped rows take the action type's image. For other rows, "Finish"
    // anywhere in the text is checked before an exact "Start"; otherwise the default 0 stays.
    if (valueEntry || underGroup)
      row.image = GetActionImageIndex(row.text);
    else if (row.text.find(u"Finish") != WideString::npos)
      row.image = kFinishImage;
    else if (row.text == u"Start")
      row.image = kStartImage;
    return row;
  };

  for (const XmlElement* e : root->ChildElements()) {
    if (e->Name() != u"LNd") {
      rows.push_back(readRow(*e, false));
      continue;
    }
    // A group before any row has nothing to hang under: its rows stand alone.
    std::vector<TaskLogRow>& into = rows.empty() ? rows : rows.back().children;
    // into refers to a vector, so when there is no row yet the group's children are appended to
    // rows itself.
    for (const XmlElement* child : e->ChildElements()) into.push_back(readRow(*child, true));
  }
  return true;
}

void TaskLogView::ShowTaskLog(const TaskLogSubject& task) {
  const WideString fileName = task.TaskLogFileName();
  std::vector<TaskLogRow> rows;
  if (!Read(fileName, rows)) rows.clear();

  size_t firstNew = 0;
  // Rows are added incrementally only when the same file is shown again, both lists have rows, the
  // first rows' times agree and the file did not shrink. For example, 10 rows shown and 13 read
  // appends the last 3 and reports 10 as the first new row.
  if (fileName == shownFile_ && !rows_.empty() && !rows.empty() && rows.front().time == rows_.front().time &&
      rows.size() >= rows_.size()) {
    // Rows already shown are kept as they were; only the reread rows past them are moved in.
    firstNew = rows_.size();
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin() + std::ptrdiff_t(firstNew)),
                 std::make_move_iterator(rows.end()));
  } else {
    // An unreadable log arrives here as an empty list and clears the view.
    rows_ = std::move(rows);
  }
  shownFile_ = fileName;
  if (display_) display_(*this, firstNew);
}

}  // namespace forall
