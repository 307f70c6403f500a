{ The routines a case program expects from the script engine's system unit
  that Free Pascal does not have, so the cases compile unchanged under fpc
  -Mdelphi. Used only by check_with_fpc.sh, never by the engine's tests. }
unit psprelude;

{$mode delphi}{$H+}

interface

uses SysUtils;

type
  { Same names as the engine's exception type codes; the order only matters
    to a case that prints Ord(ExceptionType), and none does. }
  TIFException = (erNoError, erCannotImport, erInvalidType, erInternalError,
    erInvalidHeader, erInvalidOpcode, erInvalidOpcodeParameter, erNoMainProc,
    erOutOfGlobalVarsRange, erOutOfProcRange, erOutOfRange, erOutOfStackRange,
    erTypeMismatch, erUnexpectedEof, erVersionError, erDivideByZero,
    erMathError, erCouldNotCallProc, erOutOfRecordRange, erOutOfMemory,
    erException, erNullPointerException, erNullVariantError,
    erInterfaceNotSupported, erCustomError);

  EScriptError = class(Exception)
  public
    Code: TIFException;
    Param: string;
    constructor CreateCode(ACode: TIFException; const AParam: string);
  end;

procedure Writeln(const s: string);
procedure RaiseException(Code: TIFException; const Param: string);
procedure RaiseLastException;
function ExceptionType: TIFException;
function ExceptionParam: string;
function ExceptionToString(Code: TIFException; const Param: string): string;
function ExceptionMessage: string;

implementation

constructor EScriptError.CreateCode(ACode: TIFException; const AParam: string);
begin
  inherited Create(AParam);
  Code := ACode;
  Param := AParam;
end;

procedure Writeln(const s: string);
begin
  System.Writeln(s);
  { A case that ends in a crash (stack overflow) must still show its lines. }
  Flush(Output);
end;

procedure RaiseException(Code: TIFException; const Param: string);
begin
  raise EScriptError.CreateCode(Code, Param);
end;

function ExceptionType: TIFException;
var
  E: TObject;
begin
  E := ExceptObject;
  if E = nil then
    Result := erNoError
  else if E is EScriptError then
    Result := EScriptError(E).Code
  else if E is EDivByZero then
    Result := erDivideByZero
  else if (E is ERangeError) or (E is EIntOverflow) then
    Result := erOutOfRange
  else
    Result := erException;
end;

function ExceptionParam: string;
var
  E: TObject;
begin
  E := ExceptObject;
  if E is EScriptError then
    Result := EScriptError(E).Param
  else if (E is EDivByZero) or (E is ERangeError) then
    Result := ''
  else if E is Exception then
    Result := Exception(E).Message
  else
    Result := '';
end;

function ExceptionToString(Code: TIFException; const Param: string): string;
begin
  case Code of
    erNoError: Result := '';
    erDivideByZero: Result := 'Division by zero';
    erOutOfRange: Result := 'Out of range';
    erCustomError: Result := Param;
    erException: Result := 'Exception: ' + Param;
  else
    Result := Param;
  end;
end;

function ExceptionMessage: string;
begin
  Result := ExceptionToString(ExceptionType, ExceptionParam);
end;

procedure RaiseLastException;
var
  Code: TIFException;
begin
  Code := ExceptionType;
  if Code <> erNoError then
    raise EScriptError.CreateCode(Code, ExceptionParam);
end;

initialization
  { The engine's settings: "." decimals, ISO short date, 24-hour long time. }
  DefaultFormatSettings.DecimalSeparator := '.';
  DefaultFormatSettings.ThousandSeparator := ',';
  DefaultFormatSettings.DateSeparator := '-';
  DefaultFormatSettings.ShortDateFormat := 'yyyy-mm-dd';
  DefaultFormatSettings.TimeSeparator := ':';
  DefaultFormatSettings.LongTimeFormat := 'hh:nn:ss';
  DefaultFormatSettings.ShortTimeFormat := 'hh:nn';
end.
