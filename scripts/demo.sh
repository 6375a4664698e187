#!/usr/bin/env bash
# Demonstrates the system's main job on a loopback FTP server (filled in with the updater).
set -euo pipefail
echo "The demo publishes two versions of a sample application on a loopback FTP server and"
echo "lets QORUpdateC install them; it becomes runnable once the updater exists."
