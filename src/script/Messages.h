// Every text the engine shows, in tables: compiler messages by name (the
// lexer's and parser's among them) with the names of tokens that have no
// spelling, the runtime error kinds (whose order is the order of the
// exception type codes that scripts see as erXxx constants), the texts of
// the engine, the image loader and the executor, and what the image
// verifier finds wrong.
#pragma once

#include "script/Lexer.h"

#include <cstdint>
#include <initializer_list>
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
  Expected,               // %s expected (a token's spelling, or its TokWord)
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
  CannotReadProperty,        // Cannot read property (of a write-only property)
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
  ForVarAssign,              // Assignment to FOR-Loop variable '%s'
  Count
};

std::string MsgText(Msg m, std::string_view arg = {});

// ORDER TOKWORDS: how a message names a token that has no spelling of its
// own ("identifier expected"); keywords and symbols are named by their
// spelling.
enum class TokWord : uint8_t {
  EndOfFile,     // end of file
  Identifier,    // identifier
  Integer,       // integer
  Real,          // real
  String,        // string
  InvalidToken,  // invalid token
  Count
};

const char* TokWordText(TokWord w);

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
  FloatOverflow,    // Floating point overflow
  IntOverflow,      // Integer overflow
  FloatInvalidOp,   // Invalid floating point operation
  FloatDivByZero,   // Floating point division by zero
  InvalidClassCast, // Invalid class typecast
  FinishedHandler,  // handler of a finished script
  RuntimeErrorLine, // Runtime Error: %s at [%s:%s] bytecode pos:%s:%s
  // Routines of libraries (external '...').
  ExternalWhy,          // %s (%s): the external text, then why it cannot be called
  ExternalNoRoutine,    // no routine "%s" in the library
  ExternalForm,         // expected 'routine@library'
  ExternalConvention,   // unknown calling convention "%s"
  ExternalParam,        // parameter %s cannot be passed to a library
  ExternalResult,       // the result type cannot be returned by a library
  ExternalSignature,    // the signature cannot be called
  // A compiler message as the host lists it, and its kinds.
  MessageLine,      // [%s] (%s:%s): %s
  KindError,        // Error
  KindWarning,      // Warning
  KindHint,         // Hint
  // The image loader's texts.
  InvalidHeader,    // Invalid Header
  VersionError,     // Version error
  InvalidLength,    // Invalid image length
  InvalidChecksum,  // Invalid image checksum
  InvalidCount,     // Invalid count in image
  UnexpectedEnd,    // Unexpected end of image
  InvalidTypeKind,  // Invalid type in image
  InvalidOpcode,    // Invalid Opcode
  TrailingBytes,    // Trailing bytes in image
  InvalidImage,     // Invalid image: %s (the verifier's Flaw)
  // Texts of the import units.
  InvalidSeekOrigin,  // Invalid seek origin (%s)
  NoAutomation,       // OLE automation is not available on this system
  // Objects reached through class bindings.
  FreedObject,        // Access to a freed or invalid object
  AbstractError,      // Abstract Error
  OwnedObjectFree,    // Cannot free an object owned by another object
  WaitingObjectFree,  // Cannot free an object while a wait uses it
  DispatchingObjectFree,  // Cannot free an object while an event uses it
  Count
};

std::string RunText(RunMsg m, std::string_view arg = {});
// A text of several %s, filled in order.
std::string RunText(RunMsg m, std::initializer_list<std::string_view> args);

// ORDER FLAWS: what the image verifier found wrong, shown after "Invalid
// image: ".
enum class Flaw : uint16_t {
  Types,                     // types
  PredeclaredTypes,          // predeclared types
  TypeIndex,                 // type index
  FieldType,                 // field type
  ParameterType,             // parameter type
  IntegerType,               // integer type
  ArrayBounds,               // array bounds
  ArrayElement,              // array element
  SetBase,                   // set base
  Record,                    // record
  TypeContainsItself,        // type contains itself
  TypeTooLarge,              // type too large
  NoMainRoutine,             // no main routine
  GlobalType,                // global type
  NativeSignature,           // native signature
  MainFrame,                 // main frame
  SlotType,                  // slot type
  FrameTooLarge,             // frame too large
  RoutineSignature,          // routine signature
  RoutineParameters,         // routine parameters
  ParameterSlot,             // parameter slot
  ResultSlot,                // result slot
  VariableName,              // variable name
  EmptyRoutine,              // empty routine
  CodeMayRunPastItsEnd,      // code may run past its end
  ArgumentList,              // argument list
  ExtraOperand,              // extra operand
  StrayOperand,              // stray operand
  LineTable,                 // line table
  Register,                  // register
  RegisterClass,             // register class
  JumpTarget,                // jump target
  OperandTypes,              // operand types
  ArrayOperand,              // array operand
  FieldOperand,              // field operand
  RawElement,                // raw element
  SetOperand,                // set operand
  ArgumentCount,             // argument count
  OpenArrayArgument,         // open array argument
  ArgumentMode,              // argument mode
  ResultRegister,            // result register
  Constant,                  // constant
  Type,                      // type
  Routine,                   // routine
  Native,                    // native
  Global,                    // global
  NarrowKind,                // narrow kind
  ReturnJump,                // return jump
  StringReference,           // string reference
  ArrayReference,            // array reference
  ArraySize,                 // array size
  VariantOperand,            // variant operand
  VariantOperator,           // variant operator
  ProceduralOperand,         // procedural operand
  HandlerDepth,              // handler depth
  ImmediateDivisor,          // immediate divisor
  HandlerTarget,             // handler target

  Count
};

const char* FlawText(Flaw f);

}  // namespace script
