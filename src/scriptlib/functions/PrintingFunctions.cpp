#include "scriptlib/functions/PrintingFunctions.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/SystemTool.h"

#include "forall/FileRoutines.h"
#include "rtl/Exceptions.h"

#include <vector>

namespace scriptlib {

namespace {

// Runs a printing tool; one that is not installed raises, since no answer
// about printers can be had without it.
ToolRun RunPrintingTool(const std::string& program, const std::vector<std::string>& args) {
  ToolRun run = RunTool(program, args);
  if (!run.started)
    throw rtl::Exception(program + " is not installed: printing needs the printing system's client tools");
  return run;
}

}  // namespace

std::vector<std::string> PrintArgs(const std::string& fileName, const std::string& printer) {
  std::string name = printer;
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  std::vector<std::string> args;
  if (!name.empty()) args = {"-d", name};
  args.push_back(fileName.starts_with("-") ? "./" + fileName : fileName);
  return args;
}

void PrintFile(std::u16string_view fileName, std::u16string_view printer, bool /*wait*/) {
  std::string file;
  if (!forall::ToSysPath(fileName, file)) throw rtl::Exception("Prining was not successfull");
  ToolRun run = RunPrintingTool("lp", PrintArgs(file, rtl::Utf16ToUtf8(printer)));
  if (run.exitCode == 0) return;
  const std::string text = run.ErrorOutput();
  throw rtl::Exception(text.empty() ? std::string("Prining was not successfull") : text);
}

std::string DefaultPrinterOf(std::string_view lpstatD) {
  constexpr std::string_view kPrefix = "system default destination:";
  for (std::string_view line : OutputLines(lpstatD)) {
    if (!line.starts_with(kPrefix)) continue;
    line.remove_prefix(kPrefix.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return std::string(line);
  }
  return {};
}

AnsiString GetDefaultPrinterName() {
  ToolRun run = RunPrintingTool("lpstat", {"-d"});
  return run.exitCode == 0 ? AnsiOfToolText(DefaultPrinterOf(run.out)) : AnsiString();
}

bool SetDefaultPrinter(const AnsiString& printerName) {
  if (printerName.empty()) return false;
  return RunPrintingTool("lpoptions", {"-d", ToolTextOfAnsi(printerName)}).exitCode == 0;
}

std::vector<std::string> PrinterNames() {
  ToolRun run = RunPrintingTool("lpstat", {"-e"});
  std::vector<std::string> names;
  if (run.exitCode != 0) return names;
  for (std::string_view line : OutputLines(run.out))
    if (!line.empty()) names.emplace_back(line);
  return names;
}

void FillPrintersList(classes::TStrings& sl) {
  std::vector<std::string> names = PrinterNames();
  sl.Clear();
  for (const std::string& name : names) sl.Add(AnsiOfToolText(name));
}

std::string LpOptionValue(std::string_view lpoptions, std::string_view name) {
  size_t at = 0;
  while (at < lpoptions.size()) {
    while (at < lpoptions.size() && (lpoptions[at] == ' ' || lpoptions[at] == '\t' || lpoptions[at] == '\n')) ++at;
    std::string pair;
    at = ReadShellWord(lpoptions, at, pair);
    size_t equals = pair.find('=');
    if (equals != std::string::npos && std::string_view(pair).substr(0, equals) == name) return pair.substr(equals + 1);
  }
  return {};
}

std::string DeviceUriOf(std::string_view lpstatV) {
  std::vector<std::string_view> lines = OutputLines(lpstatV);
  if (lines.empty()) return {};
  std::string_view line = lines.front();
  size_t colon = line.find(": ");
  if (!line.starts_with("device for ") || colon == std::string_view::npos) return {};
  std::string uri(line.substr(colon + 2));
  // A URI may carry the printer's login ("ipp://user:secret@host/..."); the
  // secret is not shown.
  size_t scheme = uri.find("://");
  if (scheme != std::string::npos) {
    size_t hostStart = scheme + 3;
    size_t at = uri.find('@', hostStart);
    size_t slash = uri.find('/', hostStart);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      size_t colonInUser = uri.find(':', hostStart);
      if (colonInUser != std::string::npos && colonInUser < at) uri.erase(colonInUser, at - colonInUser);
    }
  }
  return uri;
}

AnsiString GetPrinterSpec(int32_t printerIndex) {
  if (printerIndex == -1) return {};
  std::vector<std::string> names = PrinterNames();
  if (printerIndex < 0 || size_t(printerIndex) >= names.size()) throw rtl::Exception("Printer selected is not valid");
  const std::string& device = names[size_t(printerIndex)];
  ToolRun options = RunPrintingTool("lpoptions", {"-p", device});
  ToolRun uri = RunPrintingTool("lpstat", {"-v", device});
  const std::string driver = options.exitCode == 0 ? LpOptionValue(options.out, "printer-make-and-model") : "";
  const std::string port = uri.exitCode == 0 ? DeviceUriOf(uri.out) : "";
  return AnsiOfToolText("\"" + device + "\" \"" + driver + "\" \"" + port + "\"");
}

namespace {

using A = const std::string&;
using W = const std::u16string&;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"procedure PrintFile(Filename, Printer: WideString; Wait: boolean);",
       Native([](W fileName, W printer, bool wait) { PrintFile(fileName, printer, wait); })},
      {"function GetDefaultPrinterName: string;", Native([] { return GetDefaultPrinterName(); })},
      {"function SetDefaultPrinter(PrinterName: string): Boolean;",
       Native([](A printerName) { return SetDefaultPrinter(printerName); })},
      {"procedure FillPrintersList(sl: TStringList);",
       Native([](classes::TStrings* sl) { FillPrintersList(RequiredStrings(sl)); }), true},
      {"function GetPrinterSpec(PrinterIndex: integer): string;",
       Native([](int32_t printerIndex) { return GetPrinterSpec(printerIndex); }), true},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> PrintingFunctions() { return Rows(); }

}  // namespace scriptlib
