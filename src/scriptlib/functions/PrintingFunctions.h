// Printing functions of scripts, over the printing system's client tools:
// lp prints a file (the printing system converts the document, as the other
// system hands it to the program registered to print it), lpstat lists the
// printers and tells the default, lpoptions sets the user's default and
// describes a printer. File and printer names are arguments of their own,
// never part of a command line.
//
// Without the tools installed each routine raises a text that says so.
#pragma once

#include "classes/ClassesUnit.h"
#include "rtl/Text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

using rtl::AnsiString;
using rtl::WideString;

// lp's arguments for a file and a printer as scripts name it: the double
// quotes the other system's command line needed around a name come off, an
// empty name prints on the default printer, and a file name that starts
// with "-" is given as "./-..." so that it cannot be read as an option.
std::vector<std::string> PrintArgs(const std::string& fileName, const std::string& printer);
// Prints the file and returns once the printing system has taken the job.
// A refused job raises lp's text, or "Prining was not successfull" when lp
// gave none. Wait changes nothing: lp is always waited for, so a failure is
// never hidden, and it ends as soon as the job is queued.
void PrintFile(std::u16string_view fileName, std::u16string_view printer, bool wait);

// The name in "lpstat -d"'s answer; empty when it names no default.
std::string DefaultPrinterOf(std::string_view lpstatD);
AnsiString GetDefaultPrinterName();
// Makes the printer the user's default; false when the printing system
// refuses (an unknown printer).
bool SetDefaultPrinter(const AnsiString& printerName);

// The printers' names ("lpstat -e"); none when the printing system does not
// answer.
std::vector<std::string> PrinterNames();
void FillPrintersList(classes::TStrings& sl);
// A printer option from "lpoptions -p"'s answer (name=value pairs, values
// quoted or escaped as in a shell); empty when missing.
std::string LpOptionValue(std::string_view lpoptions, std::string_view name);
// The device URI of "lpstat -v"'s answer, without a password it may carry.
std::string DeviceUriOf(std::string_view lpstatV);
// "\"device\" \"driver\" \"port\"" of the printer at the index of
// PrinterNames (the name, the make and model, the device URI); empty for
// -1; another index outside the list raises "Printer selected is not valid".
AnsiString GetPrinterSpec(int32_t printerIndex);

}  // namespace scriptlib
