function RunInputVar(R: TInputVarRec): TInputVarResult; begin Result.Success := InputVar(R.Name, 0, '', False, '', False, False, '', False, False, False, TASK_EXEC_GUID); end;
function RunPing(R: TPingRec): TPingResult; begin Result.Success := R.Host <> ''; Result.Time := R.Count * 1.5; Result.Reply := R.Host; end;

function RunScreenShot(R: TScreenShotRec): TScreenShotResult; begin Result.Success := True; end;

function RunGetDriveInfo(R: TGetDriveInfoRec): TGetDriveInfoResult; begin Result.Success := True; end;




begin 
  try 

  RecInputVar1.Name:=WideStrN0; 
  ResultInputVar1 := RunInputVar(RecInputVar1); 
  RecInputVar2.Name:=WideStrN1; 
  ResultInputVar2 := RunInputVar(RecInputVar2); 
  ResultInputVar1.Success := ShowInputVars(TASK_EXEC_GUID, TASK_NAME); 
  ResultInputVar1.Value := GetInputVarRes(TASK_EXEC_GUID, 0); 
  ResultInputVar2.Success :=ResultInputVar1.Success;
  ResultInputVar2.Value := GetInputVarRes(TASK_EXEC_GUID, 1); 
  ClearInputVars(TASK_EXEC_GUID); 
  RecPing1.Host:=WideStrN2 + MyVarToStr(ResultInputVar1.Value); 
  ResultPing1 := RunPing(RecPing1); 
  if ResultPing1.Time > 2 then begin

    RecScreenShot1.Left:=WideStrN4; 
    RecScreenShot1.Right:=WideStrN5; 
    RecScreenShot1.File:=WideStrN6; 
    ResultScreenShot1 := RunScreenShot(RecScreenShot1); 
  end
  else begin

    RecGetDriveInfo1.Drive:=WideStrN7; 
    RecGetDriveInfo1.Secret:=DeCompr(WideStrN8); 
    ResultGetDriveInfo1 := RunGetDriveInfo(RecGetDriveInfo1); 
  end;
  while ResultPing1.Success=True do begin

    Break;
  end;
  TextSep1:=WideStrN10; 
if TextSep1='' then TextSep1:=Chr(13)+Chr(10);
TextString1:=WideStrN11; 
TextLoop1.LoopCount:=GetStringBlockCount(TextString1, TextSep1); 
LoopString1:=TextString1; 
for TextLoop1.LoopIndex:=1 to TextLoop1.LoopCount do 
begin 
TextLoop1.LoopString:=GetStringBlockNext(LoopString1, TextSep1);

    RecPing2.Host:=MyVarToStr(TextLoop1.LoopString); 
    ResultPing2 := RunPing(RecPing2); 
  end;
TextLoop1.LoopIndex:=TextLoop1.LoopIndex-1; 
  except 
    WriteLog('GetVarValue', ExceptionToString(ExceptionType, ExceptionParam)); 
  end; 
end.
