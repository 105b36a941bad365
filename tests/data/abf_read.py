"""Reads an ABF file with stfio and prints what it found as one JSON line.

Usage: abf_read.py FILE

The line starts with "ABF-READ-RESULT " and holds the sampling interval in
milliseconds ("dt") and, per channel, its name, its units and its samples
(the sections of a gap-free file joined in order). Exit status 3 when the
stfio module is not installed, 2 when the file cannot be read.
"""

import json
import sys

try:
    import stfio
except ImportError as error:
    print("stfio is not installed: %s" % error, file=sys.stderr)
    sys.exit(3)


def main(argv):
    if len(argv) != 2:
        print("usage: abf_read.py FILE", file=sys.stderr)
        return 2
    try:
        recording = stfio.read(argv[1], "abf")
    except Exception as error:  # stfio raises its own and OS errors alike
        print("cannot read %s: %s" % (argv[1], error), file=sys.stderr)
        return 2
    channels = []
    for channel in recording:
        values = []
        for section in channel:
            values.extend(float(v) for v in section.asarray())
        channels.append({"name": channel.name,
                         "units": channel.yunits,
                         "values": values})
    result = {"dt": float(recording.dt), "channels": channels}
    sys.stdout.write("ABF-READ-RESULT " + json.dumps(result) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
