#!/usr/bin/python3
"""Reads ABF files back with independent readers and prints what each saw.

    /usr/bin/python3 tools/abf_readback.py [--samples N] [--rows R] FILE...

Every file is read by Neo (neo.io.AxonIO), by stfio and, when it can be
imported (its source on PYTHONPATH), by pyabf, each in its own process, so
that a reader that aborts on a malformed file shows up as a failure of that
reader instead of taking this script down. Prints one JSON object:
{"readers": [names of the readers that ran], "unavailable": [names of those
that could not be imported], "files": [{"file": path, "neo": result,
"stfio": result, "pyabf": result}, ...]}, and says on standard error which
readers ran ("pyabf: not available" when it cannot be imported). A result is
either

    {"channels": [{"name", "units"}...], "rate": Hz, "sweeps": [length...],
     "starts": [start of each sweep in s from the start of the file]
               (Neo and pyabf; stfio gives no sweep times),
     "total": samples of each channel over all sweeps,
     "head": [[[value...] per channel] per sweep],
     "tail": [[[value...] per channel] per sweep],
     "tags": [{"time": s, "raw_time", "type", "comment"}...],
     "holding": [level per DAC]}   (tags: Neo and pyabf, the latter without
     "raw_time" and "type"; "holding": Neo only. stfio gives no access to
     tags nor to the DAC records; "time" is in seconds from the start of
     the file, "raw_time" the count the file stores; "holding" is each
     DAC's holding level in its file's unit)

or {"error": message}. "head" holds the first N samples of every channel of
every sweep, "tail" the last N. With --rows, every reader must show R
samples of each channel in every file (a reader that silently stops reading
part-way through a file shows fewer). The exit status is 0 only when every
reader read every file (and, with --rows, all of it); each failure is also
described on standard error.

Run it with the system interpreter (/usr/bin/python3), which sees the Debian
packages python3-neo and python3-stfio; pyabf is not packaged: put its
source folder on PYTHONPATH to have it read too.
"""

import argparse
import importlib.util
import json
import os
import re
import signal
import subprocess
import sys

READERS = ("neo", "stfio", "pyabf")
OPTIONAL_READERS = ("pyabf",)
TIMEOUT_S = 300
CREATOR = b"Vexa4"


def load_neo_axon_io():
    """Neo's Axon reader, accepting files created by this program.

    Neo only accepts files whose strings section names one of the vendor's
    acquisition programs. The reader module is executed again from its own
    source with our creator name added to that list of names; nothing else
    of Neo changes. Fails loudly when the list cannot be found."""
    import neo.io.axonio
    import neo.rawio.axonrawio

    def rerun(module, edit=None):
        source = module.__loader__.get_source(module.__name__)
        if edit is not None:
            source = edit(source)
        exec(compile(source, module.__file__, "exec"), module.__dict__)

    def accept_creator(source):
        names = re.compile(r"\[([^\[\]]*b(['\"])Clamp\w*\2[^\[\]]*)\]")
        edited, count = names.subn(lambda m: "[" + m.group(1) + ", " + repr(CREATOR) + "]", source)
        if count != 1:
            raise RuntimeError("cannot extend Neo's list of accepted creator programs "
                               "(found %d candidate lists)" % count)
        return edited

    rerun(neo.rawio.axonrawio, accept_creator)
    rerun(neo.io.axonio)  # its AxonIO now derives from the edited reader
    return neo.io.axonio.AxonIO


def values(array):
    return [float(v) for v in array]


def read_with_neo(path, samples):
    axon_io = load_neo_axon_io()
    reader = axon_io(filename=path)
    reader.parse_header()
    header = reader.header
    channels = header["signal_channels"]
    if header["signal_streams"].size != 1:
        raise RuntimeError("expected one signal stream, found %d" % header["signal_streams"].size)
    result = {
        "channels": [{"name": str(c["name"]), "units": str(c["units"])} for c in channels],
        "rate": float(channels[0]["sampling_rate"]) if len(channels) else 0.0,
        "sweeps": [], "starts": [], "head": [], "tail": [], "tags": [],
    }
    for seg in range(reader.segment_count(0)):
        size = reader.get_signal_size(0, seg, 0)
        result["sweeps"].append(int(size))
        result["starts"].append(float(reader.get_signal_t_start(0, seg, 0)))
        parts = []
        for start, stop in ((0, min(samples, size)), (max(0, size - samples), size)):
            raw = reader.get_analogsignal_chunk(block_index=0, seg_index=seg, i_start=start, i_stop=stop,
                                                stream_index=0)
            scaled = reader.rescale_signal_raw_to_float(raw, dtype="float64", stream_index=0)
            parts.append([values(scaled[:, c]) for c in range(scaled.shape[1])])
        result["head"].append(parts[0])
        result["tail"].append(parts[1])
    # Tag times as Neo converts them to seconds, and the tag table it parsed
    # (Neo's event labels carry only the tag type, not the comment). Tags
    # belong to the file, not to a sweep: Neo gives every segment all of
    # them, so one segment's view is the file's.
    seconds = []
    if reader.segment_count(0):
        for ev in range(reader.event_channels_count()):
            times, _, _ = reader.get_event_timestamps(block_index=0, seg_index=0, event_channel_index=ev)
            seconds.extend(float(t) for t in reader.rescale_event_timestamp(times, dtype="float64",
                                                                             event_channel_index=ev))
    tags = reader._axon_info.get("listTag", [])
    if len(seconds) != len(tags):
        raise RuntimeError("Neo shows %d tag events for %d tags" % (len(seconds), len(tags)))
    result["total"] = sum(result["sweeps"])
    for tag, t in zip(tags, seconds):
        comment = tag["sComment"].rstrip(b"\x00 ").decode("utf-8", "replace")
        result["tags"].append({"time": t, "raw_time": int(tag["lTagTime"]), "type": int(tag["nTagType"]),
                               "comment": comment})
    result["holding"] = [float(dac["fDACHoldingLevel"]) for dac in reader._axon_info.get("listDACInfo", [])]
    return result


def read_with_stfio(path, samples):
    import numpy
    import stfio
    recording = stfio.read(path, "abf")
    result = {
        "channels": [{"name": str(ch.name), "units": str(ch.yunits)} for ch in recording],
        "rate": 1000.0 / recording.dt if recording.dt else 0.0,  # dt is in milliseconds
        "sweeps": [], "head": [], "tail": [],
    }
    if len(recording):
        for sec in range(len(recording[0])):
            sweep = [numpy.asarray(ch[sec]) for ch in recording]
            result["sweeps"].append(int(len(sweep[0])))
            result["head"].append([values(s[:samples]) for s in sweep])
            result["tail"].append([values(s[-samples:]) if samples else [] for s in sweep])
    result["total"] = sum(result["sweeps"])
    return result


def read_with_pyabf(path, samples):
    import pyabf
    abf = pyabf.ABF(path)
    result = {
        "channels": [{"name": str(n), "units": str(u)} for n, u in zip(abf.adcNames, abf.adcUnits)],
        "rate": float(abf.dataRate),
        "sweeps": [], "starts": [], "head": [], "tail": [], "tags": [],
    }
    times = getattr(abf, "sweepTimesSec", None)
    for sweep in range(abf.sweepCount):
        signals = []
        for channel in range(abf.channelCount):
            abf.setSweep(sweep, channel=channel)
            signals.append(list(abf.sweepY))
        result["sweeps"].append(len(signals[0]) if signals else 0)
        result["starts"].append(float(times[sweep]) if times is not None and sweep < len(times) else None)
        result["head"].append([values(s[:samples]) for s in signals])
        result["tail"].append([values(s[-samples:]) if samples else [] for s in signals])
    for comment, t in zip(getattr(abf, "tagComments", []), getattr(abf, "tagTimesSec", [])):
        result["tags"].append({"time": float(t), "comment": str(comment).strip()})
    result["total"] = sum(result["sweeps"])
    return result


def available(name):
    """Whether a reader's module can be imported."""
    if name not in OPTIONAL_READERS:
        return True
    try:
        return importlib.util.find_spec(name) is not None
    except (ImportError, ValueError):
        return False


def run_reader(name, path, samples):
    """Child process: prints the result of one reader as JSON on the original
    standard output; anything the reader libraries print goes to stderr."""
    out = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    reader = {"neo": read_with_neo, "stfio": read_with_stfio, "pyabf": read_with_pyabf}[name]
    json.dump(reader(path, samples), out)
    out.flush()


def describe_exit(code):
    if code < 0:
        try:
            return "killed by %s" % signal.Signals(-code).name
        except ValueError:
            return "killed by signal %d" % -code
    return "exit status %d" % code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--samples", type=int, default=16, help="samples per channel in head and tail")
    parser.add_argument("--rows", type=int, help="samples of each channel every reader must show in every file")
    parser.add_argument("--reader", choices=READERS, help=argparse.SUPPRESS)  # child mode
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.samples < 0:
        parser.error("--samples must not be negative")

    if args.reader:
        run_reader(args.reader, args.files[0], args.samples)
        return 0

    readers = [name for name in READERS if available(name)]
    unavailable = [name for name in READERS if name not in readers]
    print("abf_readback: readers: %s" % ", ".join(readers), file=sys.stderr)
    for name in unavailable:
        print("%s: not available" % name, file=sys.stderr)

    jobs = []
    for path in args.files:
        for name in readers:
            command = [sys.executable, os.path.abspath(__file__), "--reader", name,
                       "--samples", str(args.samples), path]
            jobs.append((path, name, subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)))

    results = {path: {"file": path} for path in args.files}
    failed = False
    for path, name, process in jobs:
        try:
            out, err = process.communicate(timeout=TIMEOUT_S)
            status = describe_exit(process.returncode) if process.returncode else None
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            status = "no answer within %d s" % TIMEOUT_S
        result = None
        if status is None:
            try:
                result = json.loads(out.decode("utf-8"))
            except ValueError as e:
                status = "unreadable output (%s)" % e
        if result is not None and args.rows is not None and result.get("total") != args.rows:
            status = "shows %s samples of %d written" % (result.get("total"), args.rows)
            print("abf_readback: %s on %s %s" % (name, path, status), file=sys.stderr)
            result["error"] = "%s %s" % (name, status)
            failed = True
        if result is None:
            lines = err.decode("utf-8", "replace").strip().splitlines()
            message = "%s failed on %s: %s" % (name, path, status)
            if lines:
                message += ": " + " | ".join(lines[-5:])
            print("abf_readback: " + message, file=sys.stderr)
            result = {"error": message}
            failed = True
        results[path][name] = result

    json.dump({"readers": readers, "unavailable": unavailable, "files": [results[path] for path in args.files]},
              sys.stdout)
    sys.stdout.write("\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
