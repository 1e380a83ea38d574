#!/usr/bin/env bash
# Distributed rendering benchmark: the closed room (examples/closedroom.json)
# rendered by the host program on one processor, alone, with one render node
# and with three, each node a Farmhand on a processor of its own (taskset), for
# two GI set-ups: irradiance map + light cache, and brute force for every
# bounce. Prints the wall time of each render, the host's line per node and
# whether the saved pictures equal the one rendered alone.
#
#   scripts/dr-bench.sh                 # 160 x 120, processors 2 (host), 3 4 5 (nodes)
#   DR_BENCH_SIZE="320 240" DR_BENCH_CPUS="6 7 8 9" scripts/dr-bench.sh
#
# BUILD_DIR picks the build (default build/). The nodes listen on 127.0.0.2
# to 127.0.0.4 at a port of their own, so the benchmark runs beside a
# user's nodes and beside the tests.
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
read -r width height <<<"${DR_BENCH_SIZE:-160 120}"
read -r -a cpus <<<"${DR_BENCH_CPUS:-2 3 4 5}"
if [ "${#cpus[@]}" -lt 4 ]; then
  echo "DR_BENCH_CPUS needs four processors: the host's and three nodes'" >&2
  exit 2
fi
for program in "$build/bin/rhinohost" "$build/Farmhand"; do
  [ -x "$program" ] || { echo "$program is missing: build the tree first" >&2; exit 2; }
done

scratch="$(mktemp -d /tmp/dr-bench.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The nodes, on a port that is free on all three addresses (tried again
# with another one when a node cannot listen).
ready="Successfully loaded the Orvane distributed rendering slave"
port=0
for attempt in 1 2 3 4 5; do
  port=$((30000 + RANDOM % 30000))
  pids=()
  ok=1
  for i in 0 1 2; do
    mkdir -p "$scratch/node$i"
    TMPDIR="$scratch/node$i" LUMO_DR_LISTEN="127.0.0.$((2 + i))" LUMO_DR_TIMEOUT=30000 \
      taskset -c "${cpus[$((1 + i))]}" "$build/Farmhand" "$port" >"$scratch/node$i.log" 2>&1 &
    pids+=($!)
  done
  for i in 0 1 2; do
    for _ in $(seq 100); do
      grep -q "$ready" "$scratch/node$i.log" && break
      kill -0 "${pids[$i]}" 2>/dev/null || break
      sleep 0.1
    done
    grep -q "$ready" "$scratch/node$i.log" || ok=0
  done
  [ "$ok" = 1 ] && break
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
done
[ "$ok" = 1 ] || { echo "the render nodes did not start:" >&2; cat "$scratch/node0.log" >&2; exit 1; }

gi_imlc=(-c "ScriptCall SetGIOn true" -c "ScriptCall SetPrimaryEngine 1 0" -c "ScriptCall SetSecondaryEngine 1 3"
         -c "ScriptCall SetLightMapSubdivisions 200")
gi_bf=(-c "ScriptCall SetGIOn true" -c "ScriptCall SetPrimaryEngine 1 2" -c "ScriptCall SetSecondaryEngine 1 2")

# One render of the room by the host on its processor with `count` nodes
# (`tag` names its image).
render() {
  local name="$1" tag="$2" count="$3"
  shift 3
  local nodes=()
  for ((i = 0; i < count; ++i)); do
    nodes+=(-c "ScriptCall SetDistributedRenderingAddServer 127.0.0.$((2 + i)):$port")
  done
  [ "$count" -gt 0 ] && nodes+=(-c "ScriptCall SetDistributedRenderingOn true")
  rm -f "$scratch/registry.ini"
  local start end
  start=$(date +%s.%N)
  ORVANE_REGISTRY="$scratch/registry.ini" LUMO_DR_TIMEOUT=30000 taskset -c "${cpus[0]}" \
    "$build/bin/rhinohost" "$here/examples/closedroom.json" -c "ScriptCall SetRenderOutputSize $width $height" \
    "$@" "${nodes[@]}" -c Render -c "SaveRenderWindowAs $scratch/$tag-$count.png" >"$scratch/host.log" 2>&1 ||
    { echo "$name with $count nodes failed:" >&2; cat "$scratch/host.log" >&2; exit 1; }
  end=$(date +%s.%N)
  printf '%-22s %d node(s)  %7.2f s\n' "$name" "$count" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
  grep "render node" "$scratch/host.log" | sed 's/^/    /' || true
}

echo "closed room ${width} x ${height}, host on processor ${cpus[0]}, nodes on ${cpus[*]:1}"
for count in 0 1 3; do render "irradiance map + light cache" imlc "$count" "${gi_imlc[@]}"; done
for count in 0 1 3; do render "brute force" bf "$count" "${gi_bf[@]}"; done
# The saved pictures of each set-up are the same file alone and on nodes.
for tag in imlc bf; do
  for count in 1 3; do
    if cmp -s "$scratch/$tag-0.png" "$scratch/$tag-$count.png"; then
      echo "$tag: the picture with $count node(s) is the one rendered alone"
    else
      echo "$tag: the picture with $count node(s) differs from the one rendered alone"
    fi
  done
done
