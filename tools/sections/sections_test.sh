#!/usr/bin/env bash
# Check: the sections tool reads an old section file (text form) with a
# settings file, prints its task and script, compiles it, changes nothing in
# the folder without --save, and with --save writes it back in the current
# version beside its backup. Without --save it also leaves twin and lone
# backups alone, and a damaged file is named and makes the exit code 1. A
# password input is listed without its text.
set -euo pipefail
exe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/cv_sections.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sections"
cat > "$work/sections/Daily.cvsc" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Corvanta Version="1.84" SectionName="Daily">
  <Task Name="Shot" GUID="{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}" Enabled="1" RunType="rtPeriodically">
    <Statement Kind="IF" Left="{NAME}" Sign="=" What="x" Checked="1"/>
  </Task>
</Corvanta>
XML
printf 'const LIMIT = 3;\n' > "$work/first.pas"
printf '[Headers]\nFirst=first.pas\n[Variables]\nNAME=STRING,declare\n' > "$work/settings.ini"

out=$("$exe" --settings "$work/settings.ini" --compile --script Daily.Shot "$work/sections")
grep -q '^section Daily (file Daily)' <<<"$out"
grep -q 'task Shot {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}' <<<"$out"
grep -q 'if NAME = WideStrN0 then begin' <<<"$out"
grep -q 'const LIMIT = 3;' <<<"$out"
grep -q 'compile ok' <<<"$out"
[ "$(ls "$work/sections")" = "Daily.cvsc" ] || { echo "the folder changed without --save"; exit 1; }

"$exe" --settings "$work/settings.ini" --save "$work/sections" >/dev/null
[ -f "$work/sections/Daily.cvsc_" ] || { echo "no backup after --save"; exit 1; }
grep -q 'Version="1.84"' "$work/sections/Daily.cvsc_"
if grep -q 'Version="1.84"' "$work/sections/Daily.cvsc"; then echo "not upgraded"; exit 1; fi
"$exe" "$work/sections" | grep -q 'task Shot {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}'
mkdir -p "$work/tidy"
section() { printf '<?xml version="1.0" encoding="utf-8"?>\n<Corvanta SectionName="%s"/>\n' "$1"; }
section Twin > "$work/tidy/Twin.cvsc"
section Twin > "$work/tidy/Twin.cvsc_"
section Lone > "$work/tidy/Lone.cvsc_"
printf 'not a section <' > "$work/tidy/Broken.cvsc"
before=$(ls "$work/tidy")
rc=0
"$exe" "$work/tidy" >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || { echo "a damaged file gave exit code $rc"; exit 1; }
grep -q 'Broken.cvsc' "$work/err" || { echo "the damaged file was not named"; cat "$work/err"; exit 1; }
grep -q '^section Lone' "$work/out"
[ "$(ls "$work/tidy")" = "$before" ] || { echo "backups changed without --save"; ls "$work/tidy"; exit 1; }
if "$exe" --bogus 2>/dev/null; then echo "a bad switch was accepted"; exit 1; fi

# A password input is listed, but never its text: an older section holding
# it in the clear is written back by --save with the password encoded, and
# the listing of the saved file shows asterisks instead of the decoded text.
mkdir -p "$work/plugins" "$work/vault"
cat > "$work/plugins/Secure.cvpm" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<TaskPlugin Description="">
  <ActionsDefs>
    <Task Name="Login" Kind="RunLevel"
          RunScript="function RunLogin(R: TLoginRec): TLoginResult; begin Result.Success := True; end;"
          Types="&lt;Types&gt;&lt;Type Name=&quot;TInputRec&quot;&gt;&lt;Field Name=&quot;User&quot; Type=&quot;STRING&quot;/&gt;&lt;Field Name=&quot;Password&quot; Type=&quot;PASSWORD&quot;/&gt;&lt;/Type&gt;&lt;/Types&gt;"/>
  </ActionsDefs>
</TaskPlugin>
XML
cat > "$work/vault/Vault.cvsc" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Corvanta Version="1.84" SectionName="Vault">
  <Task Name="Fetch" Enabled="1">
    <Action Name="Login" Plugin="Secure" Num="1" Checked="1">
      <Type Name="TInputRec"/>
      <Field Name="User" Type="STRING" Var="ann"/>
      <Field Name="Password" Type="STRING" Var="s3cr3t"/>
    </Action>
  </Task>
</Corvanta>
XML
"$exe" --plugins "$work/plugins" --save "$work/vault" >/dev/null
[ -f "$work/vault/Vault.cvsc_" ] || { echo "the section with a password was not saved"; exit 1; }
if grep -q 's3cr3t' "$work/vault/Vault.cvsc"; then echo "the saved section holds the password in the clear"; exit 1; fi
out=$("$exe" --plugins "$work/plugins" "$work/vault")
grep -q 'User: STRING = ann$' <<<"$out" || { echo "the inputs are not listed"; echo "$out"; exit 1; }
grep -q 'Password: PASSWORD = \*\*\*\*\*\*\*\*$' <<<"$out" || { echo "the password input is not listed masked"; echo "$out"; exit 1; }
if grep -q 's3cr3t' <<<"$out"; then echo "the listing shows the password"; exit 1; fi
echo ok
