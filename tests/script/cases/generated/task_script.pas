{ The shape of a generated task script: action records with WideString
  fields (type names in capitals), a run function per action type taking
  and returning records, a text loop whose control variable is a record
  field and whose index is stepped back after the loop, If/Else blocks,
  Break/Continue/Exit from actions, and one try/except around the main
  block that logs the error text. }
type
  TTextLoopRec = record
    LoopIndex: Integer;
    LoopCount: Integer;
    LoopString: WideString;
  end;
  TShowMsgRec = record Text : WideString; Delay : INTEGER; end;
  TShowMsgResult = record Success : BOOLEAN; Value : WideString; end;
  TCheckRec = record Limit : INTEGER; end;
  TCheckResult = record Success : BOOLEAN; Value : INTEGER; end;

var
  RecShowMsg1, RecShowMsg2: TShowMsgRec;
  ResultShowMsg1, ResultShowMsg2: TShowMsgResult;
  RecCheck3: TCheckRec;
  ResultCheck3: TCheckResult;
  TextLoop1: TTextLoopRec;
  TextString1, LoopString1, TextSep1: WideString;
  WideStrN0, WideStrN1, WideStrN2: WideString;

procedure WriteLog(const ValueName: WideString; const Value: Variant);
var
  s: string;
begin
  s := Value;
  Writeln(ValueName + ': ' + s);
end;

function GetStringBlockCount(const Text, Sep: WideString): Integer;
var
  rest: WideString;
  p: Integer;
begin
  Result := 0;
  if Text = '' then
    Exit;
  rest := Text;
  Result := 1;
  p := Pos(Sep, rest);
  while p > 0 do
  begin
    Inc(Result);
    Delete(rest, 1, p + Length(Sep) - 1);
    p := Pos(Sep, rest);
  end;
end;

function GetStringBlockNext(var Text: WideString; const Sep: WideString): WideString;
var
  p: Integer;
begin
  p := Pos(Sep, Text);
  if p = 0 then
  begin
    Result := Text;
    Text := '';
  end
  else
  begin
    Result := Copy(Text, 1, p - 1);
    Delete(Text, 1, p + Length(Sep) - 1);
  end;
end;

function RunShowMsg(Rec: TShowMsgRec): TShowMsgResult;
begin
  Result.Success := Rec.Text <> '';
  Result.Value := '<' + Rec.Text + '>';
  Rec.Text := 'changed inside';
end;

function RunCheck(Rec: TCheckRec): TCheckResult;
begin
  if Rec.Limit < 0 then
    RaiseException(erCustomError, 'Limit must not be negative');
  Result.Success := Rec.Limit > 2;
  Result.Value := Rec.Limit * 2;
end;

begin
  WideStrN0 := '';
  WideStrN1 := 'alpha' + #13#10 + 'beta' + #13#10 + #13#10 + 'gamma' + #13#10 + 'stop' + #13#10 + 'never';
  WideStrN2 := 'done';
  try
    TextSep1:=WideStrN0;
    if TextSep1='' then TextSep1:=Chr(13)+Chr(10);
    TextString1:=WideStrN1;
    TextLoop1.LoopCount:=GetStringBlockCount(TextString1, TextSep1);
    LoopString1:=TextString1;
    for TextLoop1.LoopIndex:=1 to TextLoop1.LoopCount do
    begin
    TextLoop1.LoopString:=GetStringBlockNext(LoopString1, TextSep1);
      RecShowMsg1.Text:=TextLoop1.LoopString;
      if RecShowMsg1.Text = 'stop' then begin
        Break;
      end;
      ResultShowMsg1 := RunShowMsg(RecShowMsg1); 
      if ResultShowMsg1.Success then begin
        WriteLog('ShowMsg', IntToStr(TextLoop1.LoopIndex) + ' ' + ResultShowMsg1.Value);
      end
      else begin
        WriteLog('ShowMsg', IntToStr(TextLoop1.LoopIndex) + ' empty block');
        Continue;
      end;
      WriteLog('Text kept', RecShowMsg1.Text);
    end;
    TextLoop1.LoopIndex:=TextLoop1.LoopIndex-1; 
    WriteLog('LoopIndex', TextLoop1.LoopIndex);
    WriteLog('LoopCount', TextLoop1.LoopCount);
    RecCheck3.Limit := 5;
    ResultCheck3 := RunCheck(RecCheck3); 
    if ResultCheck3.Success then begin
      RecShowMsg2.Text := WideStrN2;
      ResultShowMsg2 := RunShowMsg(RecShowMsg2); 
      WriteLog('Check', ResultCheck3.Value);
    end;
    RecCheck3.Limit := -1;
    ResultCheck3 := RunCheck(RecCheck3); 
    WriteLog('not reached', ResultShowMsg2.Value);
  except
    WriteLog('GetVarValue', ExceptionToString(ExceptionType, ExceptionParam)); 
  end;
  WriteLog('last result', ResultShowMsg2.Value);
  try
    WriteLog('ExitTask', 'leaving');
    Exit;
    WriteLog('not reached', 'after Exit');
  except
    WriteLog('GetVarValue', ExceptionToString(ExceptionType, ExceptionParam)); 
  end;
  WriteLog('not reached', 'after the try');
end.
