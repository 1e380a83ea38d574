#!/bin/sh
# Remakes the references of the suite (images/) with Blender's Cycles, one
# twin script per family (twins/*.py), and the references that a script
# computes rather than renders (the sun and sky, the glossy floor: no noise,
# so --noise leaves them out).
#   tests/reference/make.sh                 every reference, into images/
#   tests/reference/make.sh --noise DIR     every reference with seeds 1 to 4
#                                           into DIR/seedN/, then the spread
#                                           of image and block means (noise.py)
# BLENDER names the program (default: blender), THREADS its threads (6).
set -e
cd "$(dirname "$0")"
BLENDER=${BLENDER:-blender}
THREADS=${THREADS:-6}
FAMILIES="floor rooms materials"
CALCULATED="daylight glossy"

run() {  # family outdir [seed]
  "$BLENDER" -b --factory-startup -noaudio -t "$THREADS" --python "twins/$1.py" -- "$2" ${3:+--seed "$3"}
}

if [ "$1" = "--noise" ]; then
  dir=$2
  for seed in 1 2 3 4; do
    mkdir -p "$dir/seed$seed"
    for family in $FAMILIES; do run "$family" "$dir/seed$seed" "$seed"; done
  done
  cases=$(cd "$dir/seed1" && ls *.exr | sed 's/\.exr$//')
  "$BLENDER" -b --factory-startup -noaudio --python twins/noise.py -- "$dir" $cases
else
  for family in $FAMILIES $CALCULATED; do run "$family" images; done
fi
