# Shared by the build scripts: the packages every build needs.
TARNOCK_BASE_PACKAGES=(cmake make g++ binutils python3 libgtest-dev libgmock-dev
                       libbenchmark-dev libcli11-dev nlohmann-json3-dev help2man man-db)
TARNOCK_JOBS=$(nproc 2>/dev/null || echo 2)
