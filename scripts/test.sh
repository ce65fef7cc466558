#!/usr/bin/env bash
# Installs what is needed, checks that no include runs up the layers, that
# control classes are named only in their registry, that every process the
# program starts is started as an rv::ChildProcess and that no two files of a
# target keep a private name alike (the unity build), builds everything and
# runs every test twice: in file order, then shuffled (the
# seed is printed; set RV_TEST_SEED to repeat a run), so that a test which
# only passes after another one fails here instead of hiding.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh
python3 scripts/check-ctrl-classes.py
python3 scripts/check-child-processes.py
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
python3 scripts/check-unity-names.py
cmake --build build -j"$(nproc)"
cd build

# The tests spend much of their time waiting on the clock (servers starting
# and stopping, other users' locks running out their bounds, the tours'
# clicks settling): twice as many run at once as there are cores, so that the
# cores have work meanwhile.
jobs=$(( $(nproc) * 2 ))
status=0
echo "== tests in file order"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"${jobs}" || status=1

seed="${RV_TEST_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}"
echo "== tests in shuffled order, seed ${seed} (RV_TEST_SEED=${seed} repeats it)"
QT_QPA_PLATFORM=offscreen GTEST_SHUFFLE=1 GTEST_RANDOM_SEED="${seed}" \
  ctest --output-on-failure -j"${jobs}" || status=1
exit "${status}"
