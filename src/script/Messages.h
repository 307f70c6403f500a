// Every text the compiler and the executor show, in two tables: compiler
// messages by name, and the runtime error kinds (whose order is the order of
// the exception type codes that scripts see as erXxx constants).
#pragma once

#include "script/Lexer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace script {

enum class MsgKind : uint8_t { Error, Warning, Hint };

// ORDER MESSAGES: Messages.cpp's table follows this order.
enum class Msg : uint16_t {
  UnknownIdentifier,      // Unknown identifier '%s'
  DuplicateIdentifier,    // Duplicate identifier '%s'
  TypeMismatch,           // Type mismatch
  SemicolonExpected,      // Semicolon (';') expected
  Expected,               // '%s' expected
  IdentifierExpected,     // Identifier expected
  InvalidParamCount,      // Invalid number of parameters
  UnsatisfiedForward,     // Unsatisfied forward '%s'
  NotInsideLoop,          // Not inside a loop
  VariableExpected,       // Variable expected
  ConstantExpected,       // Constant expression expected
  SyntaxError,            // Syntax error
  InvalidToken,           // %s
  OrdinalExpected,        // Ordinal type expected
  RangeError,             // Constant out of range
  UnknownLabel,           // Unknown label '%s'
  DivByZeroConst,         // Division by zero
  NotAFunction,           // Cannot call '%s'
  NoResult,               // Procedure has no result
  InvalidTypeDecl,        // Invalid type
  TooComplex,             // Expression too complex
  UnableToRegisterFunction,  // Unable to register function %s
  UnableToRegisterType,      // Unable to register type %s
  UnableToRegisterConstant,  // Unable to register constant %s
  InvalidType,               // Invalid Type
  OnlyInOnUses,              // This function can only be called from within the OnUses event
  UnknownUnit,               // Unknown unit '%s'
  CannotReadProperty,        // reserved for the class interface
  ReadOnlyTarget,            // Left side cannot be assigned to
  ConstVarArg,               // Constant object cannot be passed as var parameter
  DuplicateCaseLabel,        // Duplicate case label
  DeclarationDiffers,        // Declaration of '%s' differs from previous declaration
  UnterminatedComment,       // Unterminated comment
  UnterminatedString,        // Unterminated string
  InvalidCharCode,           // Invalid character code
  IntegerTooLarge,           // Integer constant too large
  InvalidCharacter,          // Invalid character
  ReraiseOutsideHandler,     // Re-raising an exception only allowed in exception handler
  Count
};

std::string MsgText(Msg m, std::string_view arg = {});

// ORDER ERRCODES: the script-visible constants erNoError .. erCustomError.
enum class ErrCode : uint8_t {
  erNoError, erCannotImport, erInvalidType, erInternalError, erInvalidHeader, erInvalidOpcode,
  erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, erOutOfRange,
  erOutOfStackRange, erTypeMismatch, erUnexpectedEof, erVersionError, erDivideByZero, erMathError,
  erCouldNotCallProc, erOutOfRecordRange, erOutOfMemory, erException, erNullPointerException,
  erNullVariantError, erInterfaceNotSupported, erCustomError, Count
};

const char* ErrCodeName(ErrCode c);
// The text an uncaught error of that kind shows ("Out of range").
const char* ErrCodeText(ErrCode c);
// ExceptionToString: the error's text from its code and parameter.
std::string ErrorToString(ErrCode c, const std::string& param);

// ORDER RUNMSG: the texts of the engine, the image loader and the executor
// that are no error kind of their own.
enum class RunMsg : uint16_t {
  Stopped,          // Stopped
  CannotImport,     // Cannot Import %s
  BusyCompile,      // Cannot compile while the script is running
  BusyLoadImage,    // Cannot load an image while the script is running
  ImportRowFailed,  // Unable to register %s
  Count
};

std::string RunText(RunMsg m, std::string_view arg = {});

}  // namespace script
