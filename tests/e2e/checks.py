# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What the tests check again and again: the chord the stand-in saw, and the composed names."""
import time

RECORD_CHORD = [(17, 29, True), (90, 44, True), (17, 29, False), (90, 44, False)]
# Seconds on a run's own clock: shorter than any wait of the program's (10 s and 20 s), and far
# longer than what a run does without waiting takes, even in an emulated machine.
AT_ONCE = 8


def chords(application, since):
    """The injected key events after since, as (seconds, vk, scan, down, hook time)."""
    return [(at, vk, scan, down, hook_time) for at, vk, scan, down, injected, hook_time in application.keys()
            if injected and at >= since]


def assert_one_record_chord(application, since):
    """Exactly the four events of the chord, with its 16 ms hold; returns when it began."""
    events = chords(application, since)
    assert [(vk, scan, down) for _, vk, scan, down, _ in events] == RECORD_CHORD
    ctrl_up, z_down = events[2][4], events[1][4]
    assert ctrl_up - z_down >= 15, "the chord is held for 16 ms"
    return events[0][0]


def composed_names(began, ended, stage="", rule="", won=""):
    """The names a filing between began and ended may carry, one per minute."""
    names = set()
    for second in range(int(began), int(ended) + 2):
        names.add(time.strftime("%Y%m%d_%H%M", time.localtime(second)) + f"_{stage}_{rule}_{won}.avi")
    return names

