#pragma once

struct AppVersion {
    int major;
    int minor;
    int revision;
};

// The version numbers of the running program, read back from its version resource.
AppVersion ReadAppVersion();
