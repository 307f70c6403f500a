{ A generated task script with detailed-log lines: string constants
  assigned to input fields, a run function completed by the author, the
  Success test around each call, chained input-variable results, an
  If/Else pair, and an engine error inside a run function reported by the
  main block's handler. }
type
  TMailRec = record Subject : WideString; Body : WideString; Copies : INTEGER; end;
  TMailResult = record Success : BOOLEAN; Value : WideString; end;
  TInputVarRec = record Caption : WideString; end;
  TInputVarResult = record Success : BOOLEAN; Value : WideString; end;
  TDivideRec = record A : INTEGER; B : INTEGER; end;
  TDivideResult = record Success : BOOLEAN; Value : INTEGER; end;

var
  RecMail1: TMailRec;
  ResultMail1: TMailResult;
  RecInputVar2, RecInputVar3: TInputVarRec;
  ResultInputVar2, ResultInputVar3: TInputVarResult;
  RecDivide4: TDivideRec;
  ResultDivide4: TDivideResult;
  WideStrN0, WideStrN1: WideString;

procedure WriteLog(const ValueName: WideString; const Value: Variant);
var
  s: string;
begin
  s := Value;
  Writeln(ValueName + ' | ' + s);
end;

function GetInputVarRes(const Guid: string; Index: Integer): WideString;
begin
  Result := 'input ' + IntToStr(Index);
end;

function RunMail(Rec: TMailRec): TMailResult;
begin
  Result.Success := (Rec.Subject <> '') and (Rec.Copies > 0);
  Result.Value := Rec.Subject + ' x' + IntToStr(Rec.Copies) + ': ' + Rec.Body;
end;

function RunInputVar(Rec: TInputVarRec): TInputVarResult;
begin
  Result.Success := True;
  Result.Value := Rec.Caption;
end;

function RunDivide(Rec: TDivideRec): TDivideResult;
begin
  Result.Value := Rec.A div Rec.B;
  Result.Success := True;
end;

begin
  WideStrN0 := 'Report';
  WideStrN1 := 'All tasks done.';
  try
    RecMail1.Subject:=WideStrN0; 
    RecMail1.Body:=WideStrN1; 
    RecMail1.Copies:=2; 
    WriteLog('Mail', 'Calling Mail1');
    ResultMail1 := RunMail(RecMail1); 
    if ResultMail1.Success then WriteLog('Mail', 'Mail1 succeeded') else WriteLog('Mail', 'Mail1 failed');
    WriteLog('Mail1.Value', ResultMail1.Value);
    RecMail1.Copies:=0; 
    ResultMail1 := RunMail(RecMail1); 
    if ResultMail1.Success then WriteLog('Mail', 'Mail1 succeeded') else WriteLog('Mail', 'Mail1 failed');
    ResultInputVar2 := RunInputVar(RecInputVar2); 
    ResultInputVar3 := RunInputVar(RecInputVar3); 
    ResultInputVar2.Success := not ResultMail1.Success; 
    ResultInputVar2.Value := GetInputVarRes('{GUID}', 0); 
    ResultInputVar3.Success :=ResultInputVar2.Success;
    ResultInputVar3.Value := GetInputVarRes('{GUID}', 1); 
    if ResultInputVar3.Success then begin
      WriteLog('If', 'If InputVar3.Success = True Then');
      WriteLog('InputVar3.Value', ResultInputVar3.Value);
      WriteLog('If', 'End If');
    end
    else begin
      WriteLog('Else', 'Else');
      WriteLog('Else', 'End Else');
    end;
    RecDivide4.A:=7; 
    RecDivide4.B:=0; 
    ResultDivide4 := RunDivide(RecDivide4); 
    WriteLog('Divide4.Value', ResultDivide4.Value);
  except
    WriteLog('GetVarValue', ExceptionToString(ExceptionType, ExceptionParam)); 
  end;
  WriteLog('Divide4.Success', ResultDivide4.Success);
end.
