#!/usr/bin/env bash
# Holds the module layering: a module includes only its own headers and
# those of the modules it may use (the table below, as the architecture
# gives it, closed over "may use"). Prints every upward or sideways
# include with its file and line; exit status 1 when there is one. The
# script engine's run-time headers (slots, boxes, frames, the compiler's
# insides) are private to it: other modules include only the headers in
# `script_public` below, and no public header reaches, through its own
# includes, a header in `script_runtime` (the executor and the compiled
# program), so a host cannot touch them by the back door either.
#
#   scripts/check_layering.sh [SOURCE_ROOT]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/src" || exit 2

# module: the modules it may use directly. app/ and tools/ may use all.
# Each folder of scriptlib is a module of its own: the families (serial
# ... db) use the shared rows at scriptlib's top and the protocol and
# archive folders below them, never each other nor functions/, whose
# table reaches every family.
table='
rtl:
classes: rtl
platform: rtl
script: rtl classes
controls: classes
controls/qt: controls
forall: rtl platform
engine: forall script
scriptlib/mime: rtl classes platform script
scriptlib/net: rtl classes platform script scriptlib/mime
scriptlib/archive: rtl classes platform script
scriptlib: forall engine platform script controls scriptlib/net scriptlib/mime scriptlib/archive
scriptlib/serial: scriptlib
scriptlib/dialup: scriptlib
scriptlib/macro: scriptlib
scriptlib/audio: scriptlib
scriptlib/messaging: scriptlib
scriptlib/sync: scriptlib
scriptlib/db: scriptlib
scriptlib/functions: scriptlib scriptlib/serial scriptlib/dialup scriptlib/macro scriptlib/audio scriptlib/messaging scriptlib/sync scriptlib/db
scriptimport: script scriptlib/functions controls
lists: script engine scriptlib/functions scriptimport controls
designer: forall engine script classes controls lists
designer/ui: designer controls/qt
'

# What hosts and import units of the script engine may include: the host
# API (with the compiler's DeclareError and messages), the value and class
# binding of import units, the exception base class they derive from, image
# bytes, and the import units of the engine itself.
script_public='Engine.h Compiler.h ImportTable.h ValueRef.h Binding.h ClassImport.h ScriptException.h Image.h SysRoutines.h
  StdImport.h ClassesImport.h ComObjImport.h DateUtilsImport.h DllCall.h GraphicsImport.h NativeCall.h Debugger.h'
script_runtime='Exec.h Program.h Opcodes.h CompilerImpl.h Disasm.h EngineAccess.h ExecChecks.h'

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . |
  awk -v table="$table" -v script_public="$script_public" -v script_runtime="$script_runtime" '
    function module_of(p) {
      if (p ~ /^controls\/qt\//) return "controls/qt"
      if (p ~ /^designer\/ui\//) return "designer/ui"
      if (p ~ /^scriptlib\/[^\/]+\//) { sub(/^scriptlib\//, "", p); sub(/\/.*/, "", p); return "scriptlib/" p }
      if (p ~ /\//) { sub(/\/.*/, "", p); return p }
      return ""
    }
    BEGIN {
      n = split(table, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] == "") continue
        m = lines[i]; sub(/:.*/, "", m)
        d = lines[i]; sub(/^[^:]*:[[:space:]]*/, "", d)
        known[m] = 1; direct[m] = d
      }
      # allowed[m, t]: t is m or below it.
      for (m in known) {
        allowed[m, m] = 1
        queue = direct[m]
        while (queue != "") {
          split(queue, q, " "); cur = q[1]; sub(/^[^ ]+ ?/, "", queue)
          if ((m, cur) in allowed) continue
          allowed[m, cur] = 1
          if (direct[cur] != "") queue = queue " " direct[cur]
          gsub(/^ +/, "", queue)
        }
      }
      np = split(script_public, pub, /[ \n]+/)
      for (i = 1; i <= np; i++) if (pub[i] != "") public["script/" pub[i]] = 1
      nr = split(script_runtime, rt, /[ \n]+/)
      for (i = 1; i <= nr; i++) if (rt[i] != "") runtime["script/" rt[i]] = 1
      status = 0
    }
    {
      # ./module/File.h:LINE:#include "target/Header.h"
      file = $0; sub(/^\.\//, "", file); sub(/:.*/, "", file)
      rest = $0; sub(/^[^:]*:/, "", rest); line = rest; sub(/:.*/, "", line)
      inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      mod = module_of(file); target = module_of(inc)
      if (file ~ /^script\/.*\.h$/ && inc ~ /^script\//) {
        edges[file] = edges[file] " " inc
        firstLine[file, inc] = line
      }
      if (!(mod in known) || !(target in known)) next
      if (!((mod, target) in allowed)) {
        printf "src/%s:%s: %s may not include %s (%s is not below it)\n", file, line, mod, inc, target
        status = 1
      } else if (target == "script" && mod != "script" && !(inc in public)) {
        printf "src/%s:%s: %s may not include %s (private to script)\n", file, line, mod, inc
        status = 1
      }
    }
    END {
      # Every header a public header reaches, with the public header it
      # was reached from.
      for (p in public) {
        delete seen
        queue = p; seen[p] = 1
        while (queue != "") {
          split(queue, q, " "); cur = q[1]; sub(/^[^ ]+ ?/, "", queue)
          n = split(edges[cur], next_, " ")
          for (i = 1; i <= n; i++) {
            t = next_[i]
            if (t == "" || (t in seen)) continue
            seen[t] = 1
            if ((t in runtime) && !((cur, t) in reported)) {
              reported[cur, t] = 1
              printf "src/%s:%s: %s, reachable from the public %s, includes the private %s\n", cur, firstLine[cur, t], cur, p, t
              status = 1
            }
            queue = queue " " t
            gsub(/^ +/, "", queue)
          }
        }
      }
      exit status
    }'
