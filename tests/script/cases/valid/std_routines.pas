type TColor = (clRed, clGreen, clBlue); TColors = set of TColor;
var I: Integer; C: Cardinal; N: Int64; S: string; Colors: TColors; Digits: set of Byte;
  R: record Flags: TColors; end;

function Sign(X: Integer): string;
begin
  if X < 0 then Result := '-' else if X > 0 then Result := '+' else Result := '0';
end;

function ColorText(const Cs: TColors): string;
var K: TColor;
begin
  Result := '';
  for K := clRed to clBlue do
    if K in Cs then Result := Result + IntToStr(Ord(K));
  Result := '[' + Result + ']';
end;

begin
  I := -1; C := 4000000000; N := -2;
  Writeln('IntToHex Integer: ' + IntToHex(I, 2));
  Writeln('IntToHex Int64: ' + IntToHex(N, 4));
  Writeln('IntToHex Cardinal: ' + IntToHex(C, 2));
  Writeln('IntToHex 255: ' + IntToHex(255, 4));
  Writeln('StrToInt64: ' + IntToStr(StrToInt64('9000000000') + 1));
  Writeln('StrToInt64Def bad: ' + IntToStr(StrToInt64Def('12a', -7)));
  Writeln('StrToInt64Def good: ' + IntToStr(StrToInt64Def('-12345678901', 0)));
  Writeln('UpCase: ' + UpCase('a') + UpCase('Z') + UpCase('1'));
  Writeln('Hi Lo: ' + IntToStr(Hi($1234)) + ' ' + IntToStr(Lo($1234)));
  S := 'one two one';
  Writeln('StringReplace first: ' + StringReplace(S, 'one', '1', []));
  Writeln('StringReplace all: ' + StringReplace(S, 'one', '1', [rfReplaceAll]));
  Writeln('StringReplace case: ' + StringReplace(S, 'ONE', '1', [rfReplaceAll, rfIgnoreCase]));
  Writeln('QuotedStr: ' + QuotedStr('it''s'));
  Writeln('CompareStr: ' + Sign(CompareStr('abc', 'abd')) + Sign(CompareStr('b', 'a')) + Sign(CompareStr('x', 'x')) +
          Sign(CompareStr('ab', 'abc')) + Sign(CompareStr('a', 'A')));
  Writeln('CompareText: ' + Sign(CompareText('abc', 'ABD')) + Sign(CompareText('B', 'a')) + Sign(CompareText('X', 'x')));
  if SameText('Hello', 'hELLO') and not SameText('a', 'b') then Writeln('SameText: ok');
  Colors := [];
  Include(Colors, clBlue);
  Include(Colors, clRed);
  Include(Colors, clRed);
  Writeln('Include: ' + ColorText(Colors));
  Exclude(Colors, clRed);
  Exclude(Colors, clGreen);
  Writeln('Exclude: ' + ColorText(Colors));
  R.Flags := [clGreen];
  Include(R.Flags, clBlue);
  Exclude(R.Flags, clGreen);
  Writeln('field: ' + ColorText(R.Flags));
  Digits := [1, 2];
  Include(Digits, 200);
  Exclude(Digits, 1);
  if (200 in Digits) and (2 in Digits) and not (1 in Digits) then Writeln('byte set: ok');
end.
