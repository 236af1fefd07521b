#!/usr/bin/env python3
"""Thread scaling of the whole program: a script piped into `veskapp` on a copy of a sample lens,
run as a user runs it, on 1, 4 and 7 threads (VESK_THREADS), each process pinned with taskset to
the same fixed cores, beside a baseline program (argument 2, or the environment's BASELINE_APP)
run alternately with it. Prints per thread count the median wall time of RUNS runs (default 5)
of each program, the speed-up over its own one-thread median, the ratio of the two programs'
times (ours over the baseline's: below 1 is faster) and whether every run of both printed the
same bytes, and the machine's load before and after (the ratios side by side are what count on
a shared machine).

  bench/program_scaling.py [program [baseline]]
  SCRIPT=psf (default), spot, mtf, focus or dls, or SCRIPT_FILE=path with LENS=path; CORES=the first of the
  cores (default: the last cores of the machine, as many as the most threads); THREADS=1,4,7;
  RUNS=5

The scripts:
  psf   the encircled energy of the FFT PSF at 2048, "psfee 1 0 2048 1024 0 0 0 0 0", at the
        fields 0, 0.7 and 1 of the Cooke triplet;
  spot  the spot diagram "spd 0 0 2048" of the Cooke triplet;
  mtf   the diffraction transfer function "mtf 0 0 0 0 300 1" (301 frequencies) of the Cooke
        triplet's axial spot of 1024 divisions;
  focus the same spot's transfer function at 25 cycles/mm through focus,
        "mtf 1 0 0 0 0 0 0 25 0.3 0.01" (61 focus shifts);
  dls   adaptive damped least squares on the Cooke triplet, "iterate 3 50", its six curvatures
        and five thicknesses variable, with the generated error function of nine field points,
        ten rings, ten spokes and three wavelengths (7,056 operands)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/root/veskapp")
baseline = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("BASELINE_APP", "")
runs = int(os.environ.get("RUNS", "5"))
thread_counts = [int(t) for t in os.environ.get("THREADS", "1,4,7").split(",")]
cpus = os.cpu_count() or 1
first_core = int(os.environ.get("CORES", str(max(0, cpus - max(thread_counts)))))
last_core = min(cpus, first_core + max(thread_counts)) - 1

scripts = {
    "psf": "".join(f"trr {f}\npsfee 1 0 2048 1024 0 0 0 0 0\n" for f in ("0", "0.7", "1")),
    "spot": "spd 0 0 2048\n",
    "mtf": "sdad 1024\nspd\nmtf 0 0 0 0 300 1\n",
    "focus": "sdad 1024\nspd\nmtf 1 0 0 0 0 0 0 25 0.3 0.01\n",
    "dls": "VAR NEW\n" + "".join(f"V {s} {s} 0 CV\n" for s in range(1, 7)) +
           "".join(f"V {6 + s} {s} 0 TH\n" for s in range(1, 6)) + "END\n"
           "field_samples 9 1\n"
           "generate_error_function 0 1 0 1 10 0 10 10 12 1 0 1 1 1 0 1 0 0 0\n"
           "iterate 3 50\n",
}
lens = os.environ.get("LENS", os.path.join(here, "..", "data", "len", "cooke_triplet.len"))
if os.environ.get("SCRIPT_FILE"):
    with open(os.environ["SCRIPT_FILE"]) as f:
        script = f.read()
else:
    script = scripts[os.environ.get("SCRIPT", "psf")]


def run(app, folder, threads):
    """The bytes the run printed and its wall seconds."""
    env = dict(os.environ, DISPLAY="", VKDATA=os.path.join(folder, "data"),
               XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=folder,
               VESK_THREADS=str(threads))
    copy = os.path.join(folder, os.path.basename(lens))
    shutil.copyfile(lens, copy)
    cores = f"{first_core}-{last_core}"
    t0 = time.perf_counter()
    p = subprocess.run(["taskset", "-c", cores, app, copy], input=script.encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=folder)
    wall = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit(f"{app} ended with status {p.returncode}")
    return p.stdout, wall


print(f"cores {first_core}-{last_core}; load average before %.2f %.2f %.2f" % os.getloadavg())
apps = [program] + ([os.path.abspath(baseline)] if baseline else [])
medians = {}
texts = set()
with tempfile.TemporaryDirectory() as d:
    for threads in thread_counts:
        walls = {app: [] for app in apps}
        for _ in range(runs):
            for app in apps:  # new and old in turn
                text, wall = run(app, d, threads)
                texts.add(text)
                walls[app].append(wall)
        for app in apps:
            medians[(app, threads)] = statistics.median(walls[app])
        line = f"threads {threads}: ours {medians[(program, threads)]:.3f} s"
        line += f" speed_up {medians[(program, 1)] / medians[(program, threads)]:.2f}"
        if baseline:
            b = apps[1]
            line += (f"  baseline {medians[(b, threads)]:.3f} s"
                     f" speed_up {medians[(b, 1)] / medians[(b, threads)]:.2f}"
                     f"  ours_over_baseline {medians[(program, threads)] / medians[(b, threads)]:.3f}")
        print(line, flush=True)
print("output bytes: " + ("the same in every run" if len(texts) == 1 else
                          f"DIFFER ({len(texts)} different outputs)"))
print("load average after %.2f %.2f %.2f" % os.getloadavg())
