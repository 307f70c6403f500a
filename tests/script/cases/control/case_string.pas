{ case over strings: exact, case-sensitive matches, lists, and else. }
function Command(const s: string): string;
begin
  case s of
    'start', 'go': Result := 'starting';
    'stop': Result := 'stopping';
    '': Result := 'empty';
  else
    Result := 'unknown ' + s;
  end;
end;

var
  w: WideString;
begin
  Writeln(Command('go'));
  Writeln(Command('start'));
  Writeln(Command('stop'));
  Writeln(Command(''));
  Writeln(Command('Stop'));
  Writeln(Command('stop '));
  w := 'st' + 'op';
  case w of
    'stop': Writeln('a WideString selector matches too');
  else
    Writeln('no match');
  end;
end.
