#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Deterministic stand-in for a fuzzer where AFL++ is not installed.

    mutate-replay.py RASTREL_FUZZ CORPUS_DIR DICT SECONDS OUT_DIR

Runs every corpus input, then mutations of them (bit flips, interesting
bytes, dictionary tokens, cuts, duplicated spans; the random generator is
seeded per input, so a run is reproducible) through the sanitizer build of
rastrel_fuzz until SECONDS have passed. A run that ends by a signal, with a
status other than 0, 1 or 255, with a sanitizer report, or not within 180
seconds is a failure: the input is saved in OUT_DIR and the exit status is 1.
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import time

def load_dict(path):
    tokens = []
    for line in open(path, encoding="latin-1"):
        m = re.match(r'^\w+="(.*)"\s*$', line)
        if m:
            tokens.append(m.group(1).encode("latin-1").decode("unicode_escape").encode("latin-1"))
    return tokens

def mutate(data, rnd, tokens):
    b = bytearray(data)
    for _ in range(rnd.randint(1, 4)):
        op = rnd.randrange(6)
        pos = rnd.randrange(len(b) + 1)
        if op == 0 and b:
            i = rnd.randrange(len(b))
            b[i] ^= 1 << rnd.randrange(8)
        elif op == 1 and b:
            b[rnd.randrange(len(b))] = rnd.choice([0, 1, 0x7F, 0x80, 0xFF, 0x20, 0x0A, 0x2C, 0x3B, 0x21])
        elif op == 2:
            b[pos:pos] = rnd.choice(tokens)
        elif op == 3 and b:
            del b[rnd.randrange(len(b)):]
        elif op == 4 and b:
            i = rnd.randrange(len(b))
            b[pos:pos] = b[i:i + rnd.randint(1, 16)]
        elif op == 5 and b:
            i = rnd.randrange(len(b))
            del b[i:i + rnd.randint(1, 8)]
    return bytes(b)

def main():
    binary, corpus, dict_path, seconds, out = sys.argv[1:6]
    deadline = time.time() + float(seconds)
    tokens = load_dict(dict_path) or [b"\x00"]
    seeds = [open(os.path.join(corpus, f), "rb").read() for f in sorted(os.listdir(corpus))]
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=0:malloc_limit_mb=16",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
    os.makedirs(out, exist_ok=True)
    runs = failures = 0
    rnd = random.Random(1)
    with tempfile.NamedTemporaryFile(dir=out, delete=False) as f:
        input_path = f.name
    round_no = 0
    while time.time() < deadline:
        for n, seed in enumerate(seeds):
            if time.time() >= deadline:
                break
            rnd.seed(round_no * 1000003 + n)
            data = seed if round_no == 0 else mutate(seed, rnd, tokens)
            with open(input_path, "wb") as f:
                f.write(data)
            try:
                p = subprocess.run([binary, input_path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=env, timeout=180)
                bad = p.returncode not in (0, 1, 255) or b"Sanitizer" in p.stderr or b"runtime error:" in p.stderr
                why = "status %d" % p.returncode
            except subprocess.TimeoutExpired:
                bad, why = True, "no end within 180 s"
            runs += 1
            if bad:
                failures += 1
                name = os.path.join(out, "failure-%d-%d" % (round_no, n))
                with open(name, "wb") as f:
                    f.write(data)
                print("mutate-replay: %s: %s" % (name, why))
        round_no += 1
    os.unlink(input_path)
    print("mutate-replay: %s: %d runs, %d failures" % (os.path.basename(corpus), runs, failures))
    sys.exit(1 if failures else 0)

if __name__ == "__main__":
    main()
