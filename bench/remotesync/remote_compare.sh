#!/usr/bin/env bash
# FTP and SFTP synchronisation of 1,000 small files and of one 200 MB file,
# ours (remote_sync_bench) beside lftp's mirror, on the same trees and the
# same loopback servers (pyftpdlib, OpenSSH's sshd with its SFTP server), in
# both directions; prints the times and our time over lftp's (goal: 1.5 at
# most): with farm-bench on the PATH, medians of RUNS (default 5) paired
# runs, each run emptying the folder it fills first.
#
#   bench/remotesync/remote_compare.sh [BUILD_DIR]
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# remote_sync_bench target built. Run by root, sshd runs as "nobody".
set -euo pipefail

build=${1:-build}
bench="$build/bench/remotesync/remote_sync_bench"
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build remote_sync_bench" >&2; exit 1; }
command -v lftp >/dev/null || { echo "lftp is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_remote_compare.XXXXXX")
chmod 755 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

echo "generating the trees ..."
python3 - "$work/small" "$work/big" <<'PY'
import os, sys
small, big = sys.argv[1:3]
for i in range(1000):
    d = os.path.join(small, "d%d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%d.txt" % i), "w") as f:
        f.write("content of file %d\n" % i * 20)
os.makedirs(big, exist_ok=True)
with open(os.path.join(big, "big.bin"), "wb") as f:
    block = os.urandom(1 << 20)
    for _ in range(200):
        f.write(block)
PY

# The servers. sshd needs its own account to reach the folders.
mkdir -p "$work/ftp" "$work/ssh/srv"
/usr/bin/python3 "$here/../../tests/scriptlib/servers/ftp_server.py" "$work/ftp" bench pw > "$work/ftp.port" 2>/dev/null &
pids+=($!)
ssh-keygen -q -t ed25519 -N "" -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/ssh/user_key"
cp "$work/ssh/user_key.pub" "$work/ssh/authorized_keys"
sshport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/ssh/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port $sshport
HostKey $work/ssh/host_key
PidFile none
AuthorizedKeysFile $work/ssh/authorized_keys
StrictModes no
UsePAM yes
PermitRootLogin no
PrintMotd no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
CFG
if [[ $(id -u) -eq 0 ]]; then
  user=nobody
  chown -R nobody:nogroup "$work/ssh"
  setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/sbin/sshd -D -f "$work/ssh/sshd_config" &
else
  user=$(id -un)
  /usr/sbin/sshd -D -f "$work/ssh/sshd_config" &
fi
pids+=($!)
for _ in $(seq 100); do [[ -s $work/ftp.port ]] && break; sleep 0.1; done
ftpport=$(head -1 "$work/ftp.port")
sleep 1
export XDG_CONFIG_HOME="$work/config"
ssh_cmd="ssh -a -x -i $work/ssh/user_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p $sshport"

timed() {  # seconds taken by the command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  python3 -c "print(round($end - $start, 3))"
}
# The shell text that empties the folder a run fills (its owner sshd's user
# where sshd writes it), for the start of every timed run of both sides.
fresh() {
  local own=""
  [[ $(id -u) -eq 0 && $1 == $work/ssh/* ]] && own=" && chown nobody:nogroup '$1'"
  echo "rm -rf '$1' && mkdir -p '$1'$own"
}
runs=${RUNS:-5}
# One case: ours (A) and lftp (B), each a shell text that starts by emptying
# the folder it fills. With farm-bench, RUNS paired runs (A B A B ...) and
# the medians of the wall times and of the pairs' ratios; without it one
# run each.
pair() {
  local label=$1 ours peer ratio out
  printf '%s\n' "$2" > "$work/a.sh"
  printf '%s\n' "$3" > "$work/b.sh"
  if command -v farm-bench >/dev/null; then
    out=$(farm-bench -n "$runs" --timeout 3600 --vs "sh $work/b.sh" -- sh "$work/a.sh" 2>&1)
    grep -q "^A exit 0 ($runs of $runs)" <<<"$out" && grep -q "^B exit 0 ($runs of $runs)" <<<"$out" \
      || { echo "$label: a run failed" >&2; echo "$out" >&2; return 1; }
    ours=$(awk '$1 == "A" && $2 == "wall" {print $5}' <<<"$out")
    peer=$(awk '$1 == "B" && $2 == "wall" {print $5}' <<<"$out")
    ratio=$(awk '$1 == "A/B" && $2 == "wall" {print $4}' <<<"$out")
  else
    ours=$(timed sh "$work/a.sh")
    peer=$(timed sh "$work/b.sh")
    ratio=$(python3 -c "print(round($ours/$peer, 2))")
  fi
  printf '%-28s %10s %10s %7s\n' "$label" "$ours" "$peer" "$ratio"
}

lftp_ftp="lftp -u bench,pw -p $ftpport"
lftp_sftp="lftp -e \"set sftp:connect-program '$ssh_cmd'"
printf '%-28s %10s %10s %7s\n' case ours lftp ratio
for tree in small big; do
  # FTP up: local tree to an empty server folder; down: the server folder
  # into an empty local one.
  pair "ftp upload $tree" \
    "$(fresh "$work/ftp/ours") && exec $bench ftp up $work/$tree /ours 127.0.0.1 $ftpport bench pw" \
    "$(fresh "$work/ftp/lftp") && exec $lftp_ftp -e 'set ftp:passive-mode on; mirror -R $work/$tree /lftp; quit' 127.0.0.1"
  pair "ftp download $tree" \
    "$(fresh "$work/down_ours") && exec $bench ftp down $work/down_ours /ours 127.0.0.1 $ftpport bench pw" \
    "$(fresh "$work/down_lftp") && exec $lftp_ftp -e 'set ftp:passive-mode on; mirror /lftp $work/down_lftp; quit' 127.0.0.1"
  # SFTP up and down.
  pair "sftp upload $tree" \
    "$(fresh "$work/ssh/srv/ours") && exec $bench sftp up $work/$tree $work/ssh/srv/ours 127.0.0.1 $sshport $user $work/ssh/user_key" \
    "$(fresh "$work/ssh/srv/lftp") && exec $lftp_sftp; mirror -R $work/$tree $work/ssh/srv/lftp; quit\" sftp://$user:x@127.0.0.1"
  pair "sftp download $tree" \
    "$(fresh "$work/down_ours") && exec $bench sftp down $work/down_ours $work/ssh/srv/ours 127.0.0.1 $sshport $user $work/ssh/user_key" \
    "$(fresh "$work/down_lftp") && exec $lftp_sftp; mirror $work/ssh/srv/lftp $work/down_lftp; quit\" sftp://$user:x@127.0.0.1"
done
