#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quick when everything is there: only missing packages reach apt-get.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev fonts-liberation xvfb xauth
  unixodbc-dev libsqliteodbc locales python3
  postgresql odbc-postgresql
  matchbox-window-manager # review screenshots: windows maximized as on a desktop
  nlohmann-json3-dev # rules files of the simulated instruments
  python3-pyvisa-py # an independent SCPI client of the simulated instruments (tests)
  alsa-utils # aplay: the station's sound player (the wiring check's sound)
  libcups2-dev cups # raw print jobs through the print scheduler; cupsd for the printing test
  python3-scapy # an independent parser of the DHCP and EtherNet/IP packets (tests)
  udhcpc # a DHCP client in a network namespace, against the sensor DHCP server (tests)
  libmodbus-dev # an independent Modbus RTU peer of the wireless I/O tests (tests only)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
  else
    SUDO=
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# One test runs under a German locale to prove number text stays in C form.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
fi
