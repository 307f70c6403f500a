#!/usr/bin/env bash
# FTP and SFTP synchronisation of 1,000 and 5,000 small files and of one
# 200 MB file, ours (remote_sync_bench) beside a peer on the same trees and
# the same loopback servers (pyftpdlib; OpenSSH's sshd with its SFTP
# server), in both directions: FTP against lftp's mirror, SFTP against
# rsync over ssh. Prints, in one run, the median times of RUNS (default 3)
# paired runs, our time over the peer's (goal: 1.2 at most), and for the
# small trees how each side grows from 1,000 to 5,000 files (linear: 5).
# Every run first empties the folder it fills.
#
#   bench/remotesync/remote_compare.sh [BUILD_DIR]
#
# BUILD_DIR must have been configured with -DCV_BUILD_BENCH=ON and the
# remote_sync_bench target built. Run by root, sshd runs as root with key
# log-on only (rsync needs a shell on the server side).
set -euo pipefail

build=${1:-build}
bench="$build/bench/remotesync/remote_sync_bench"
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $bench ]] || { echo "no $bench: configure with -DCV_BUILD_BENCH=ON and build remote_sync_bench" >&2; exit 1; }
for tool in lftp rsync; do
  command -v $tool >/dev/null || { echo "$tool is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cv_remote_compare.XXXXXX")
chmod 755 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

echo "generating the trees ..."
python3 - "$work" "$work/big" <<'PY'
import os, sys
work, big = sys.argv[1:3]
for count in (1000, 5000):
    for i in range(count):
        d = os.path.join(work, "small%d" % count, "d%d" % (i // 100))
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
PermitRootLogin prohibit-password
PasswordAuthentication no
PrintMotd no
Subsystem sftp internal-sftp
CFG
user=$(id -un)
# sshd started by root wants its privilege-separation folder, as its
# service start would make it.
[[ $(id -u) -eq 0 ]] && mkdir -p /run/sshd
/usr/sbin/sshd -D -f "$work/ssh/sshd_config" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/ftp.port ]] && break; sleep 0.1; done
ftpport=$(head -1 "$work/ftp.port")
sleep 1
export XDG_CONFIG_HOME="$work/config"
ssh_cmd="ssh -a -x -i $work/ssh/user_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p $sshport"

# The shell text that empties the folder a run fills, for the start of
# every timed run of both sides.
fresh() { echo "rm -rf '$1' && mkdir -p '$1'"; }
runs=${RUNS:-3}
# One case: ours (A) and the peer (B), each a shell text that starts by
# emptying the folder it fills; RUNS paired runs (A B A B ...), the medians
# of both and of the pairs' ratios. Sets OURS and PEER.
pair() {
  local label=$1 peername=$4
  printf '%s\n' "$2" > "$work/a.sh"
  printf '%s\n' "$3" > "$work/b.sh"
  read -r OURS PEER ratio < <(python3 - "$work/a.sh" "$work/b.sh" "$runs" <<'PY'
import statistics, subprocess, sys, time
a, b, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def timed(script):
    start = time.monotonic()
    r = subprocess.run(["sh", script], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode(errors="replace"))
        sys.exit(1)
    return time.monotonic() - start
ours, peer = [], []
for _ in range(runs):
    ours.append(timed(a))
    peer.append(timed(b))
ratios = [o / p for o, p in zip(ours, peer)]
print("%.3f %.3f %.2f" % (statistics.median(ours), statistics.median(peer), statistics.median(ratios)))
PY
) || { echo "$label: a run failed" >&2; return 1; }
  printf '%-26s %9s %9s %-6s %7s\n' "$label" "$OURS" "$PEER" "$peername" "$ratio"
}

lftp_ftp="lftp -u bench,pw -p $ftpport"
rsync_ssh="rsync -a -e \"$ssh_cmd\""
printf '%-26s %9s %9s %-6s %7s\n' case ours peer peer ratio
declare -A grow
for tree in small1000 small5000 big; do
  # FTP up: local tree to an empty server folder; down: the server folder
  # into an empty local one.
  pair "ftp upload $tree" \
    "$(fresh "$work/ftp/ours") && exec $bench ftp up $work/$tree /ours 127.0.0.1 $ftpport bench pw" \
    "$(fresh "$work/ftp/lftp") && exec $lftp_ftp -e 'set ftp:passive-mode on; mirror -R $work/$tree /lftp; quit' 127.0.0.1" lftp
  grow["ftp upload $tree"]="$OURS $PEER"
  pair "ftp download $tree" \
    "$(fresh "$work/down_ours") && exec $bench ftp down $work/down_ours /ours 127.0.0.1 $ftpport bench pw" \
    "$(fresh "$work/down_peer") && exec $lftp_ftp -e 'set ftp:passive-mode on; mirror /lftp $work/down_peer; quit' 127.0.0.1" lftp
  grow["ftp download $tree"]="$OURS $PEER"
  # SFTP up and down.
  pair "sftp upload $tree" \
    "$(fresh "$work/ssh/srv/ours") && exec $bench sftp up $work/$tree $work/ssh/srv/ours 127.0.0.1 $sshport $user $work/ssh/user_key" \
    "$(fresh "$work/ssh/srv/rsync") && exec $rsync_ssh $work/$tree/ $user@127.0.0.1:$work/ssh/srv/rsync/" rsync
  grow["sftp upload $tree"]="$OURS $PEER"
  pair "sftp download $tree" \
    "$(fresh "$work/down_ours") && exec $bench sftp down $work/down_ours $work/ssh/srv/ours 127.0.0.1 $sshport $user $work/ssh/user_key" \
    "$(fresh "$work/down_peer") && exec $rsync_ssh $user@127.0.0.1:$work/ssh/srv/rsync/ $work/down_peer/" rsync
  grow["sftp download $tree"]="$OURS $PEER"
done
echo
echo "growth from 1,000 to 5,000 small files (linear: 5)"
printf '%-26s %9s %9s\n' case ours peer
for c in "ftp upload" "ftp download" "sftp upload" "sftp download"; do
  read -r o1 p1 <<<"${grow[$c small1000]}"
  read -r o5 p5 <<<"${grow[$c small5000]}"
  printf '%-26s %9s %9s\n' "$c" "$(python3 -c "print(round($o5/$o1, 2))")" "$(python3 -c "print(round($p5/$p1, 2))")"
done
