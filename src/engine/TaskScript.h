// Task script generation: the Pascal Script program a task becomes. The run
// functions of the action types used, then a main block with one call per
// action and the code of If, Else, While and TextLoop blocks. Literal texts
// never appear in the script: they are appended to the task's string
// constants and read as "WideStrN" + index (the task compiler declares and
// presets them). Parameter texts and conditions are translated by
// ValueTranslation.h.
#pragma once

#include "engine/TaskModel.h"

#include <string>
#include <vector>

namespace engine {

// The three detailed-log texts, each with one "%s" that receives the
// action's name followed directly by its number. Empty by default.
struct DetailedLogTexts {
  AnsiString before;
  AnsiString success;
  AnsiString failure;
};
DetailedLogTexts& DetailedLogFormats();

// The whole script of the task (statement null) or of one action statement.
// Translation errors are appended to `errors` (joined with "<br>"); they do
// not stop generation. `constants` receives the literal texts.
WideString WholeScript(TcvqTask& task, const TActionRegistry* registry, WideString& errors,
                       std::vector<WideString>& constants, const TcvqStatement* statement = nullptr);

// The run function of every action type the task uses, once each.
WideString CollectRunScripts(const TcvqTask& task);

// The task's script header: the registry's two header texts and the record
// types of every action type the task does not use.
AnsiString BuildScriptHeader(const TActionRegistry& registry, const TcvqTask& task);

// A text as the inside of a Pascal string literal: every "'" doubled and
// every line break written as "'+Chr(13)+Chr(10)+'".
AnsiString PascalLiteralBody(std::string_view text);

}  // namespace engine
