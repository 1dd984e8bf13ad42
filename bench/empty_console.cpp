// The console yardstick: the least a console program does, start and end. Built by the same
// toolchain with the same link options as ZorvBridgeOnOff.com, so what the benchmark shows
// beyond this is the companion's own work.
int wmain() {
    return 0;
}
