#!/usr/bin/env python3
"""Writes the parameter table: one program per kind of type that passes a value of that kind in
every parameter mode (value, const, var, out) from every kind of place (global, local, record
field, static and dynamic array element, a var parameter passed on, a function result), and in the
routine reads it, writes a part, writes the whole, uses "with" and reaches it from a nested routine.

    generate.py [--fpc]   writes tests/script/params/<kind>.pas; with --fpc, runs each program
                          with Free Pascal (fpc -Mdelphi) and puts its output in the (* expect *)
                          block at the top, which the test compares with our output.
Without --fpc the expect blocks already in the files are kept.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Each kind: the declarations it needs, the type, how to set a value (old and new), how to show
# it, how to write a part of it ("{x}" is the name), and "with" (records and objects only).
KINDS = {
    'ordinal': dict(
        decl='', T='Integer',
        old='{x} := 5;', new='{x} := 9;', show='{x}',
        part='Inc({x}, 2);', with_=None),
    'char': dict(
        decl='', T='Char',
        old="{x} := 'a';", new="{x} := 'q';", show='{x}',
        part='{x} := Chr(Ord({x}) + 1);', with_=None),
    'real': dict(
        decl='', T='Double',
        old='{x} := 1.5;', new='{x} := 0.25;', show='{x}',
        part='{x} := {x} * 2;', with_=None),
    'string': dict(
        decl='', T='string',
        old="{x} := 'old';", new="{x} := 'new';", show='{x}, Length({x})',
        part="{x} := {x} + 'x'; if Length({x}) > 1 then {x}[1] := 'Z';", with_=None),
    'set': dict(
        decl='type TSmall = set of 0..20;', T='TSmall',
        old='{x} := [1, 3];', new='{x} := [7];', show='1 in {x}, 3 in {x}, 5 in {x}, 7 in {x}',
        part='Include({x}, 5); Exclude({x}, 1);', with_=None),
    'enum': dict(
        decl='type TColor = (Red, Green, Blue);', T='TColor',
        old='{x} := Green;', new='{x} := Red;', show='Ord({x})',
        part='{x} := Succ({x});', with_=None),
    'record': dict(
        decl='type TR = record A: Integer; B: Double; C: Char; end;', T='TR',
        old="{x}.A := 1; {x}.B := 2.5; {x}.C := 'c';", new="{x}.A := 9; {x}.B := 0.5; {x}.C := 'n';",
        show='{x}.A, {x}.B, {x}.C',
        part='{x}.A := {x}.A + 10;',
        with_="with {x} do begin A := A + 100; B := B * 2; C := 'w'; end;"),
    'static_array': dict(
        decl='type TA = array[1..3] of Integer;', T='TA',
        old='{x}[1] := 1; {x}[2] := 2; {x}[3] := 3;', new='{x}[1] := 7; {x}[2] := 8; {x}[3] := 9;',
        show='{x}[1], {x}[2], {x}[3]',
        part='{x}[2] := {x}[2] + 10;', with_=None),
    'dynamic_array': dict(
        decl='type TD = array of Integer;', T='TD',
        old='SetLength({x}, 2); {x}[0] := 1; {x}[1] := 2;', new='SetLength({x}, 1); {x}[0] := 9;',
        show='DS({x})',
        part='SetLength({x}, Length({x}) + 1); {x}[0] := {x}[0] + 10; {x}[High({x})] := 7;',
        with_=None),
    'dynamic_array_element_write': dict(
        decl='type TD = array of Integer;', T='TD',
        old='SetLength({x}, 2); {x}[0] := 1; {x}[1] := 2;', new='SetLength({x}, 1); {x}[0] := 9;',
        show='DS({x})',
        part='if Length({x}) > 0 then {x}[0] := {x}[0] + 10;', with_=None),
    'managed_record': dict(
        decl='type TM = record S: string; N: Integer; A: array[1..2] of string; D: array of Integer; end;',
        T='TM',
        old="{x}.S := 'old'; {x}.N := 4; {x}.A[1] := 'p'; {x}.A[2] := 'q'; SetLength({x}.D, 2); {x}.D[0] := 1; {x}.D[1] := 2;",
        new="{x}.S := 'new'; {x}.N := 6; {x}.A[1] := 'u'; {x}.A[2] := 'v'; SetLength({x}.D, 1); {x}.D[0] := 8;",
        show='{x}.S, {x}.N, {x}.A[1], {x}.A[2], DS({x}.D)',
        part="{x}.S := {x}.S + 'x'; {x}.A[2] := {x}.A[2] + 'y'; SetLength({x}.D, Length({x}.D) + 1); {x}.D[High({x}.D)] := 5;",
        with_="with {x} do begin S := S + 'w'; N := N + 1; A[1] := A[1] + 'r'; SetLength(D, 1); end;"),
    'string_array': dict(
        decl='type TSA = array[0..2] of string;', T='TSA',
        old="{x}[0] := 'a'; {x}[1] := 'b'; {x}[2] := 'c';", new="{x}[0] := 'n'; {x}[1] := 'o'; {x}[2] := 'p';",
        show='{x}[0], {x}[1], {x}[2]',
        part="{x}[1] := {x}[1] + 'x';", with_=None),
    'record_array': dict(
        decl='type TR = record A: Integer; S: string; end; TRA = array[0..1] of TR;', T='TRA',
        old="{x}[0].A := 1; {x}[0].S := 'a'; {x}[1].A := 2; {x}[1].S := 'b';",
        new="{x}[0].A := 5; {x}[0].S := 'n'; {x}[1].A := 6; {x}[1].S := 'm';",
        show='{x}[0].A, {x}[0].S, {x}[1].A, {x}[1].S',
        part="{x}[1].A := {x}[1].A + 10; {x}[1].S := {x}[1].S + 'x';",
        with_="with {x}[1] do begin A := A + 100; S := S + 'w'; end;"),
    'nested_record': dict(
        decl='type TP = record X, Y: Integer; end; TBox = record P: TP; L: array[1..2] of TP; Name: string; end;',
        T='TBox',
        old="{x}.P.X := 1; {x}.P.Y := 2; {x}.L[2].X := 3; {x}.Name := 'old';",
        new="{x}.P.X := 7; {x}.P.Y := 8; {x}.L[2].X := 9; {x}.Name := 'new';",
        show='{x}.P.X, {x}.P.Y, {x}.L[2].X, {x}.Name',
        part="{x}.P.Y := {x}.P.Y + 10; {x}.L[2].X := {x}.L[2].X + 20;",
        with_="with {x}, P do begin X := X + 100; Name := Name + 'w'; end; with {x}.L[2] do Y := 5;"),
    'object': dict(
        decl='', T='Exception',
        old="{x} := Exception.Create('old');", new="{x} := Exception.Create('new');",
        show='{x}.Message',
        part="{x}.Message := {x}.Message + 'x';",
        with_="with {x} do Message := Message + 'w';"),
}

MODES = ['value', 'const', 'var', 'out']
OPS = ['read', 'part', 'whole', 'with', 'nested']
SOURCES = ['global', 'local', 'field', 'static_element', 'dynamic_element', 'passed_on', 'result']

HELPERS = '''function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;
'''


def f(template, x):
    return template.replace('{x}', x)


def program(name, k):
    T = k['T']
    out = ['program Params_%s;' % name]
    if k['decl']:
        out.append(k['decl'])
    out.append('type THolder = record F: %s; end;' % T)
    out.append('var')
    out.append('  g: %s;' % T)
    out.append('  h: THolder;')
    out.append('  sa: array[1..2] of %s;' % T)
    out.append('  da: array of %s;' % T)
    out.append('')
    out.append(HELPERS)
    out.append('function NewV: %s;\nbegin\n  %s\nend;\n' % (T, f(k['new'], 'Result')))
    calls = []
    for mode in MODES:
        kw = '' if mode == 'value' else mode + ' '
        for op in OPS:
            if op == 'with' and not k['with_']:
                continue
            writes = op != 'read'
            if mode == 'const' and writes and op != 'with':
                continue
            rn = '%s_%s' % (mode.capitalize(), op.capitalize())
            body = []
            if op == 'read':
                body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
            elif op == 'part':
                body.append(f(k['part'], 'p'))
                body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
            elif op == 'whole':
                body.append('p := NewV;')
                body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
                body.append(f(k['part'], 'p'))
                body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
            elif op == 'with':
                if mode == 'const':
                    w = k['with_']
                    # reading through "with" only: show the fields by their plain names
                    body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
                    if name == 'object':
                        body.append("with p do Out(['  with', Message]);")
                    elif name == 'record':
                        body.append("with p do Out(['  with', A, B, C]);")
                    elif name == 'managed_record':
                        body.append("with p do Out(['  with', S, N, A[1], DS(D)]);")
                    elif name == 'record_array':
                        body.append("with p[1] do Out(['  with', A, S]);")
                    elif name == 'nested_record':
                        body.append("with p, P do Out(['  with', X, Y, Name]);")
                else:
                    body.append(f(k['with_'], 'p'))
                    body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
            elif op == 'nested':
                inner = f(k['part'], 'p') if mode in ('var', 'out') else ''
                body.append('Inner;')
                body.append("Out(['  in', %s]);" % f(k['show'], 'p'))
            decls = ''
            if op == 'nested':
                decls = "  procedure Inner;\n  begin\n    %s\n    Out(['  inner', %s]);\n  end;\n" % (
                    inner, f(k['show'], 'p'))
            out.append('procedure %s(%sp: %s);\n%sbegin\n  %s\nend;\n' % (rn, kw, T, decls, '\n  '.join(body)))
            for src in SOURCES:
                if src == 'result' and mode not in ('value', 'const'):
                    continue
                calls.append((mode, op, rn, src))
    # callers for the local and passed-on sources
    main = []
    for mode, op, rn, src in calls:
        label = "'%s %s %s'" % (mode, op, src)
        if src == 'global':
            main += [f(k['old'], 'g'), '%s(g);' % rn, "Out([%s, %s]);" % (label, f(k['show'], 'g'))]
        elif src == 'field':
            main += [f(k['old'], 'h.F'), '%s(h.F);' % rn, "Out([%s, %s]);" % (label, f(k['show'], 'h.F'))]
        elif src == 'static_element':
            main += [f(k['old'], 'sa[2]'), '%s(sa[2]);' % rn, "Out([%s, %s]);" % (label, f(k['show'], 'sa[2]'))]
        elif src == 'dynamic_element':
            main += [f(k['old'], 'da[1]'), '%s(da[1]);' % rn, "Out([%s, %s]);" % (label, f(k['show'], 'da[1]'))]
        elif src == 'result':
            main += ['%s(NewV);' % rn, "Out([%s]);" % label]
        elif src == 'local':
            cn = 'Local_%s' % rn
            out.append('procedure %s;\nvar\n  l: %s;\nbegin\n  %s\n  %s(l);\n  Out([%s, %s]);\nend;\n' % (
                cn, T, f(k['old'], 'l'), rn, label, f(k['show'], 'l')))
            main.append('%s;' % cn)
        elif src == 'passed_on':
            cn = 'Pass_%s' % rn
            kw = '' if mode == 'value' else mode + ' '
            if mode == 'value':
                kw = 'var '  # a var parameter handed on by value
            out.append('procedure %s(%sq: %s);\nbegin\n  %s(q);\nend;\n' % (cn, kw, T, rn))
            main += [f(k['old'], 'g'), '%s(g);' % cn, "Out([%s, %s]);" % (label, f(k['show'], 'g'))]
    out.append('begin')
    out.append('  SetLength(da, 2);')
    out += ['  ' + s for s in main]
    out.append('end.')
    return '\n'.join(out) + '\n'


FPC_PRELUDE = '''{$mode delphi}{$H+}
uses SysUtils;

procedure Out(const V: array of const);
var
  i: Integer;
  s: string;
begin
  s := '';
  for i := 0 to High(V) do begin
    if i > 0 then s := s + ' ';
    case V[i].VType of
      vtInteger: s := s + IntToStr(V[i].VInteger);
      vtInt64: s := s + IntToStr(V[i].VInt64^);
      vtBoolean: s := s + BoolToStr(V[i].VBoolean, True);
      vtChar: s := s + V[i].VChar;
      vtWideChar: s := s + V[i].VWideChar;
      vtExtended: s := s + FloatToStr(V[i].VExtended^);
      vtAnsiString: s := s + AnsiString(V[i].VAnsiString);
      vtUnicodeString: s := s + UnicodeString(V[i].VUnicodeString);
      vtString: s := s + V[i].VString^;
    else
      s := s + '?';
    end;
  end;
  WriteLn(s);
end;
'''


def run_fpc(name, text):
    with tempfile.TemporaryDirectory() as d:
        lines = text.split('\n')
        src = '\n'.join([lines[0], FPC_PRELUDE] + lines[1:])
        path = os.path.join(d, 'p_%s.pas' % name)
        with open(path, 'w') as fh:
            fh.write(src)
        r = subprocess.run(['fpc', '-Mdelphi', '-O-', path], cwd=d, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit('fpc failed on %s:\n%s' % (name, r.stdout[-3000:]))
        r = subprocess.run([os.path.join(d, 'p_%s' % name)], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit('the fpc program %s failed: %s' % (name, r.stderr))
        return r.stdout


def main():
    use_fpc = '--fpc' in sys.argv
    for name, k in KINDS.items():
        text = program(name, k)
        path = os.path.join(HERE, name + '.pas')
        if use_fpc:
            expect = run_fpc(name, text)
        else:
            old = open(path).read() if os.path.exists(path) else ''
            m = re.match(r'\(\* expect\n(.*?)\*\)\n', old, re.S)
            expect = m.group(1) if m else ''
        with open(path, 'w') as fh:
            fh.write('(* expect\n' + expect + '*)\n' + text)


if __name__ == '__main__':
    main()
