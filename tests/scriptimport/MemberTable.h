// A unit's declared members as a table, checked against a compile: each
// member the unit must hide is reported as left out and unknown to the
// compiler, every other one is
// either visible or left out only because the class library's imports
// (not part of these units) are missing here, and each visible one is read
// by a script from a headless control and written back to it.
//
// A class's table is one text of "Name:Type" (read-write), "Name:Type:r"
// (read-only) and "Name:-" (hidden) entries separated by spaces.
#pragma once

#include "ControlImportFixture.h"

#include "script/ImportTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace membertable {

struct Member {
  std::string name;
  std::string type;  // empty: hidden
  bool readOnly = false;
};

inline std::vector<Member> Parse(const std::string& table) {
  std::vector<Member> members;
  std::istringstream in(table);
  std::string entry;
  while (in >> entry) {
    Member m;
    size_t a = entry.find(':');
    size_t b = entry.find(':', a + 1);
    m.name = entry.substr(0, a);
    std::string type = entry.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (type != "-") m.type = type;
    m.readOnly = b != std::string::npos && entry.substr(b + 1) == "r";
    members.push_back(m);
  }
  return members;
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "CLASS.MEMBER" of every row the last compile left out, from texts like
// "Unable to register TElSpinEdit: property ButtonType: TElSpinBtnType".
inline std::set<std::string> LeftOut(const script::Engine& engine) {
  std::set<std::string> out;
  const std::string lead = "Unable to register ";
  for (const std::string& f : engine.DeclareFailures()) {
    if (f.rfind(lead, 0) != 0) continue;
    std::string rest = f.substr(lead.size());
    size_t colon = rest.find(": ");
    if (colon == std::string::npos) continue;
    std::string cls = rest.substr(0, colon);
    std::string member = rest.substr(colon + 2);
    if (member.rfind("property ", 0) == 0) {
      member = member.substr(9);
      member = member.substr(0, member.find(':'));
    } else {
      member = script::DeclaredName(member);
    }
    out.insert(Upper(cls + "." + member));
  }
  return out;
}

// The types the class library's own imports declare; a member of one of
// them may be left out while those imports are not attached.
inline const std::set<std::string>& ClassLibraryTypes() {
  static const std::set<std::string> types = {
      "TALIGNMENT",     "TBORDERSTYLE",    "TCURSOR",         "TDRAGMODE",      "TPOPUPMENU",
      "TCONTROL",       "TMOUSEBUTTON",    "TMODALRESULT",    "TBUTTONLAYOUT",  "TKEYEVENT",
      "TKEYPRESSEVENT", "TMOUSEEVENT",     "TMOUSEMOVEEVENT", "TDRAGDROPEVENT", "TDRAGOVEREVENT",
      "TENDDRAGEVENT",  "TSTARTDRAGEVENT", "THELPCONTEXT",    "HWND",           "TCLOSEQUERYEVENT",
  };
  return types;
}

// Compiles the fixture's plug-ins with an empty script and checks `table`
// of class `cls` against what was declared; then a script takes the control
// `component` (owned by the fixture's Form) as a `cls`, reads every visible
// member into a variable of its type and writes it back.
inline void Check(ControlImportFixture& f, const std::string& cls, const std::string& component,
                  const std::string& table) {
  ASSERT_TRUE(f.Compile("begin end.")) << f.Messages();
  std::set<std::string> leftOut = LeftOut(f.engine);
  std::string vars = "var X: " + cls + ";\n";
  std::string body;
  int n = 0;
  // Inherited members are reported under the class that declares them.
  auto isLeftOut = [&](const std::string& name) {
    std::string tail = "." + Upper(name);
    for (const std::string& k : leftOut) {
      if (k.size() > tail.size() && k.compare(k.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> hidden;
  for (const Member& m : Parse(table)) {
    if (m.type.empty()) {
      EXPECT_TRUE(isLeftOut(m.name)) << cls << "." << m.name << " is not reported as left out";
      hidden.push_back(m.name);
      continue;
    }
    if (isLeftOut(m.name)) {
      EXPECT_TRUE(ClassLibraryTypes().count(Upper(m.type))) << cls << "." << m.name << " was left out";
      continue;
    }
    std::string v = "v" + std::to_string(n++);
    vars += v + ": " + m.type + ";\n";
    body += "  " + v + " := X." + m.name + ";\n";
    if (!m.readOnly) body += "  X." + m.name + " := " + v + ";\n";
  }
  f.RunScript(vars + "begin\n  X := " + cls + "(Form.FindComponent('" + component + "'));\n" + body + "end.");
  for (const std::string& name : hidden) {
    std::string text = "var X: " + cls + "; begin X." + name + " := X." + name + "; end.";
    EXPECT_EQ(f.CompileErrors(text), "Unknown identifier '" + name + "'\n") << cls << "." << name;
  }
}

// One class's table and the control (owned by the fixture's Form) a script
// reaches it on.
struct Case {
  std::string cls;
  std::string component;
  std::string table;
};

inline void CheckAll(ControlImportFixture& f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    Check(f, c.cls, c.component, c.table);
  }
}

}  // namespace membertable
