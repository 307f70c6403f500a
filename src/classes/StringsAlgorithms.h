// The list algorithms that TStrings (8-bit) and TLMDWideStrings (wide) share,
// written once over the list type. Each list keeps its own members, virtual
// or direct as its class declares them, and calls these from their bodies;
// the calls made here go through the list's public members, so a
// descendant's overrides are reached exactly as from the member itself.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesErrors.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <string>

namespace classes::detail {

// EStringListError "List index out of bounds (%d)".
[[noreturn]] inline void StringsIndexError(int index) {
  throw rtl::EStringListError(rtl::ErrorFmt(ClassesConst::SListIndexError, std::to_string(index)));
}

// Runs f between BeginUpdate and EndUpdate; EndUpdate also when f throws.
template <class List, class F>
void InUpdate(List& list, F f) {
  list.BeginUpdate();
  try {
    f();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

template <class List>
int AddLine(List& list, const auto& s) {
  int index = list.GetCount();
  list.Insert(index, s);
  return index;
}

template <class List>
int AddLineObject(List& list, const auto& s, TObject* object) {
  int index = list.Add(s);
  list.PutObject(index, object);
  return index;
}

template <class List>
void InsertLineObject(List& list, int index, const auto& s, TObject* object) {
  list.Insert(index, s);
  list.PutObject(index, object);
}

// Adds every line of a snapshot (read before anything is added, so adding a
// list to itself ends) with its object, in one update.
template <class List, class Lines>
void AddSnapshot(List& list, const Lines& lines) {
  InUpdate(list, [&] {
    for (int i = 0; i < lines.Count(); ++i) list.AddObject(lines.Strings(i), static_cast<TObject*>(lines.Objects(i)));
  });
}

// Clears the list and adds every line of a snapshot with its object, in one
// update.
template <class List, class Lines>
void ReplaceWithSnapshot(List& list, const Lines& lines) {
  InUpdate(list, [&] {
    list.Clear();
    for (int i = 0; i < lines.Count(); ++i) list.AddObject(lines.Strings(i), static_cast<TObject*>(lines.Objects(i)));
  });
}

template <class List>
void ExchangeLines(List& list, int index1, int index2) {
  if (index1 < 0 || index1 >= list.GetCount()) StringsIndexError(index1);
  if (index2 < 0 || index2 >= list.GetCount()) StringsIndexError(index2);
  InUpdate(list, [&] {
    auto s1 = list.Get(index1);
    TObject* o1 = list.GetObject(index1);
    list.Put(index1, list.Get(index2));
    list.PutObject(index1, list.GetObject(index2));
    list.Put(index2, s1);
    list.PutObject(index2, o1);
  });
}

template <class List>
void MoveLine(List& list, int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  if (newIndex < 0 || newIndex >= list.GetCount()) StringsIndexError(newIndex);
  InUpdate(list, [&] {
    auto s = list.Get(curIndex);
    TObject* o = list.GetObject(curIndex);
    list.Delete(curIndex);
    list.InsertObject(newIndex, s, o);
  });
}

// Same count and the same strings, compared exactly; nil is never equal.
template <class List>
bool SameLines(const List& list, const List* other) {
  if (other == nullptr || other->GetCount() != list.GetCount()) return false;
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.Get(i) != other->Get(i)) return false;
  return true;
}

template <class List>
int IndexOfLine(const List& list, const auto& s) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.CompareStrings(list.Get(i), s) == 0) return i;
  return -1;
}

template <class List>
int IndexOfObjectIn(const List& list, const TObject* object) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetObject(i) == object) return i;
  return -1;
}

// ---- name=value lines, with the list's separator

template <class List, class Ch>
int IndexOfNameIn(const List& list, const std::basic_string<Ch>& name, Ch separator) {
  for (int i = 0; i < list.GetCount(); ++i) {
    std::basic_string<Ch> line = list.Get(i);
    size_t sep = line.find(separator);
    if (sep != std::basic_string<Ch>::npos && list.CompareStrings(line.substr(0, sep), name) == 0) return i;
  }
  return -1;
}

template <class Ch>
std::basic_string<Ch> NameOfLine(const std::basic_string<Ch>& line, Ch separator) {
  size_t sep = line.find(separator);
  return sep == std::basic_string<Ch>::npos ? std::basic_string<Ch>() : line.substr(0, sep);
}

template <class List, class Ch>
std::basic_string<Ch> ValueOfName(const List& list, const std::basic_string<Ch>& name, Ch separator) {
  int index = list.IndexOfName(name);
  if (index < 0) return {};
  std::basic_string<Ch> line = list.Get(index);
  return line.substr(line.find(separator) + 1);
}

template <class List, class Ch>
void SetValueOfName(List& list, const std::basic_string<Ch>& name, const std::basic_string<Ch>& value, Ch separator) {
  int index = list.IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) list.Delete(index);
    return;
  }
  std::basic_string<Ch> line = name + separator + value;
  if (index < 0)
    list.Add(line);
  else
    list.Put(index, line);
}

}  // namespace classes::detail
