PROGRAM Lexical;
{ Keywords and names in any letter case, the three comment forms, string
  literals with doubled quotes and character codes, hex and real literals,
  and sections in any order. }
Const
  Greeting = 'Hi';
(* a type section after a const section *)
TYPE
  TSmall = 0..255;
var
  Counter: TSmall;
// a routine between var sections
procedure Show(const s: String);
BEGIN
  writeln(s);
END;
VAR
  Extra: integer;
const
  Twice = Greeting + Greeting;
Begin
  counter := $0F;
  EXTRA := COUNTER * 2;
  WriteLn(IntToStr(Extra));
  Show(twice);
  Show('it''s ' + #65 + #$42 + 'C' + #39);
  Show('' + '''');
  Show(FloatToStr(1.5E2) + ' ' + FloatToStr(2.5e-1) + ' ' + FloatToStr(1E0));
  Show('{ not a comment } (* nor this *) // nor this');
  { a comment { with a brace inside }
  Show('end');
eNd.
