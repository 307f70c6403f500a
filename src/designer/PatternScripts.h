// The script skeletons and the help template the pattern designer writes
// for a Run level pattern from what the author designed: the form script
// (event procedures of the designed controls, moving values between the
// form and the input record, Init), the run script (the function the task
// calls) and the help template (captions of the form and the result
// fields). Each text replaces its editor's text as a whole; every line ends
// with CR LF, as the editors hold them.
#pragma once

#include "designer/ControlLiner.h"
#include "designer/PatternTypes.h"
#include "designer/Translations.h"
#include "rtl/Text.h"

#include <memory>
#include <string>
#include <vector>

namespace designer {

// The confirmation asked before a generator replaces its editor's text; the
// buttons are Yes and No, without an icon.
inline constexpr char kGenConfirmTitle[] = "Gen confirm";
inline constexpr char kGenFormScriptQuestion[] = "Old script will be deleted.\r\nDo you want to gen Form script ?";
inline constexpr char kGenRunScriptQuestion[] = "Old script will be deleted.\r\nDo you want to gen Run script ?";

// The language the help template is written for.
inline constexpr char kHelpTemplateLanguage[] = "Russian";

// The form script: the handler blocks of the liners that have any (in
// liner order), btOkOnClick and ToForm over the input fields, and Init that
// attaches the handlers and btOk's click.
rtl::WideString FormScriptText(const std::vector<std::unique_ptr<TControlLiner>>& liners,
                               const std::vector<TRecordField>& inputFields);
// The run script: "function Run<name>(Rec: T<name>Rec): T<name>Result;" and
// a body that reports success.
rtl::WideString RunScriptText(const std::string& patternName);
// The help template: the headings, one "[i]text[/i] - " line per caption
// row (its translation when there is one, else the English text) and one
// line per result row ("Success" with its fixed description). The caption
// lines are joined with CR LF; the result lines are led by LF alone, as the
// template has always been written.
rtl::WideString HelpTemplateText(const std::vector<TDsCaptionRow>& captionRows,
                                 const std::vector<TRecordField>& resultRows);

}  // namespace designer
