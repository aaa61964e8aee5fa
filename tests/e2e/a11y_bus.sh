# The accessibility bus a screen reader reads programs over, for a test of
# its own: a session bus and at-spi2-core's bus launcher and registry, all
# in $work and ended with the test (source after lib.sh, call after start_x).

# start_a11y_bus: exports DBUS_SESSION_BUS_ADDRESS and the rest; fails, with
# the buses' logs printed, when the accessibility bus does not come up.
start_a11y_bus() {
    local reader
    reader=$(dirname "${BASH_SOURCE[0]}")/a11y_reader.py
    # Nothing of the buses outside the test's directory: XDG_RUNTIME_DIR
    # is in it (lib.sh).
    unset AT_SPI_BUS_ADDRESS
    # Qt reaches the accessibility bus whether or not a screen reader runs.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    exec 6>"$work/bus-address"
    dbus-daemon --session --nofork --address="unix:path=$work/bus" --print-address=6 \
        >"$work/bus.log" 2>&1 &
    pids+=($!)
    exec 6>&-
    if ! wait_for 10 test -s "$work/bus-address"; then
        echo "the session bus (dbus-daemon) did not start:"
        tail -5 "$work/bus.log"
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus-address")
    # Started here rather than by the bus, so that they end with the test.
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
    pids+=($!)
    /usr/libexec/at-spi2-registryd >"$work/registryd.log" 2>&1 &
    pids+=($!)
    if ! wait_for 15 bounded 10 /usr/bin/python3 "$reader" bus-ready; then
        echo "the accessibility bus (at-spi-bus-launcher) did not start:"
        tail -5 "$work/launcher.log" "$work/registryd.log"
        return 1
    fi
}
