#!/usr/bin/env bash
# Installs everything the project builds, tests and runs with (Debian 12).
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake ninja-build g++ make pkg-config python3 ccache \
  clang libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libboost-filesystem-dev libboost-system-dev libfmt-dev \
  zlib1g-dev libpng-dev liblcms2-dev icc-profiles-free libcurl4-openssl-dev libxml2-dev libssl-dev openssl
