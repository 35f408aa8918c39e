#!/usr/bin/env python3
"""Fetch a neural voice by name and make it the voice folder the driver loads.

    voice-model.py VOICE_NAME OUTPUT_FOLDER

VOICE_NAME is one of the voices published in the rhasspy/piper-voices model
repository, such as en_US-ljspeech-medium. Its network (.onnx) and settings
(.onnx.json) are downloaded by name with huggingface_hub into the standard
Hugging Face cache; nothing else is fetched and no code is run from there.

The folder then holds:

  model.onnx   the voice's network, with the settings the speech runtime reads
               from it (sample rate, speakers, language, phonemiser voice) as
               ONNX metadata, and with one change to what it returns: after
               the audio samples come, as floats, the phoneme ids it was given,
               the number of audio frames each of them lasts, their count and
               the marker 1e9. The runtime hands back only the network's first
               output; this is how the driver learns where each word falls in
               the audio it plays.
  tokens.txt   one line per phoneme: the phoneme (one character), then its id.
  zoravox-model.txt
               written last: the kind of folder, the voice, the phonemiser's
               voice, the sample rate, the frame length and each file's size
               and digest.

The folder is finished when its stamp file exists, and is then left alone; an
unfinished folder (interrupted run, other voice) is written again from the
start. Exit status 0 means the folder is ready.
"""

import argparse
import json
import os
import re
import sys
import time

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from model_folder import building, finished, write_stamp

OWN_FILES = {"model.onnx", "tokens.txt"}
PARTS = (("model", "model.onnx"), ("tokens", "tokens.txt"))
FORMAT_VERSION = 1
REPOSITORY = "rhasspy/piper-voices"
TAIL_MARKER = 1e9
NAME = re.compile(r"^([a-z]{2,3})_([A-Z]{2})-([a-z0-9_]+)-(x_low|low|medium|high)$")


def fail(why):
    sys.exit(f"voice-model: {why}")


def fetch(name):
    """The voice's network and settings, downloaded by name."""
    from huggingface_hub import hf_hub_download
    m = NAME.match(name)
    if not m:
        fail(f"{name} is not a voice name (like en_US-ljspeech-medium)")
    lang, region, speaker, quality = m.groups()
    folder = f"{lang}/{lang}_{region}/{speaker}/{quality}"
    try:
        model = hf_hub_download(REPOSITORY, f"{folder}/{name}.onnx")
        config = hf_hub_download(REPOSITORY, f"{folder}/{name}.onnx.json")
    except Exception as e:  # no network, unknown voice, refused download
        fail(f"cannot download {name}: {e}")
    return model, config


def read_settings(path):
    with open(path, encoding="utf-8") as f:
        cfg = json.load(f)
    try:
        rate = int(cfg["audio"]["sample_rate"])
        espeak = str(cfg["espeak"]["voice"])
        ids = cfg["phoneme_id_map"]
        speakers = int(cfg.get("num_speakers", 1))
    except (KeyError, TypeError, ValueError):
        fail("the voice's settings lack its sample rate, phonemiser voice or phoneme ids")
    if cfg.get("phoneme_type", "espeak") != "espeak":
        fail("the voice does not take espeak-ng phonemes")
    if not re.fullmatch(r"[a-z]{2,3}(-[a-z0-9]{1,8})*", espeak):
        fail(f"the voice names an odd phonemiser voice ({espeak})")
    if speakers != 1:
        fail("the voice has several speakers; only single-speaker voices are taken")
    table = {}
    for phoneme, values in ids.items():
        if len(phoneme) != 1 or not values or phoneme in "\n\r":
            fail(f"the voice's phoneme {phoneme!r} is not one character with an id")
        table[phoneme] = int(values[0])
    for needed in "_^$ ":
        if needed not in table:
            fail(f"the voice has no id for {needed!r}")
    inference = cfg.get("inference", {})
    return {
        "rate": rate, "espeak": espeak, "ids": table,
        "noise_scale": float(inference.get("noise_scale", 0.667)),
        "length_scale": float(inference.get("length_scale", 1.0)),
        "noise_w": float(inference.get("noise_w", 0.8)),
        "language": cfg.get("language", {}).get("name_english", "English"),
    }


def add_durations(model):
    """The network's audio, then the ids and durations of its input, as one output."""
    g = model.graph
    ceil = [n for n in g.node if n.op_type == "Ceil"]
    if len(ceil) != 1:
        fail("the network has no single place where the phoneme durations are rounded")
    if len(g.output) != 1 or g.input[0].name != "input":
        fail("the network is not a voice of the expected shape")
    durations = ceil[0].output[0]
    audio = g.output[0].name
    names = {n for node in g.node for n in node.output}

    def fresh(hint):
        i = 0
        while f"zor_{hint}_{i}" in names:
            i += 1
        names.add(f"zor_{hint}_{i}")
        return f"zor_{hint}_{i}"

    flat = numpy_helper.from_array(np.array([-1], dtype=np.int64), fresh("flat"))
    marker = numpy_helper.from_array(np.array([TAIL_MARKER], dtype=np.float32), fresh("marker"))
    g.initializer.extend([flat, marker])
    nodes = []

    def op(kind, inputs, **attrs):
        out = fresh(kind.lower())
        nodes.append(helper.make_node(kind, inputs, [out], name=out, **attrs))
        return out

    a = op("Reshape", [audio, flat.name])
    ids = op("Cast", [op("Reshape", ["input", flat.name])], to=TensorProto.FLOAT)
    d = op("Reshape", [durations, flat.name])
    count = op("Cast", [op("Shape", [d])], to=TensorProto.FLOAT)
    g.node.extend(nodes)
    g.node.append(helper.make_node("Concat", [a, ids, d, count, marker.name], ["samples"],
                                   name="zor_samples", axis=0))
    del g.output[:]
    g.output.append(helper.make_tensor_value_info("samples", TensorProto.FLOAT, ["n"]))


def frame_length(model_path, settings):
    """Audio samples per duration frame, measured by running the network once."""
    import onnxruntime as ort
    opts = ort.SessionOptions()
    opts.log_severity_level = 3
    s = ort.InferenceSession(model_path, opts, providers=["CPUExecutionProvider"])
    ids = settings["ids"]
    seq = [ids["^"]]
    for ch in "həlˈoʊ":
        if ch in ids:
            seq += [ids[ch], ids["_"]]
    seq.append(ids["$"])
    x = np.array([seq], dtype=np.int64)
    out = s.run(None, {"input": x, "input_lengths": np.array([len(seq)], dtype=np.int64),
                       "scales": np.array([0.667, 1.0, 0.8], dtype=np.float32)})[0]
    if out[-1] != TAIL_MARKER or int(out[-2]) != len(seq):
        fail("the changed network does not return its durations")
    n = len(seq)
    frames = out[-2 - n:-2]
    back = out[-2 - 2 * n:-2 - n]
    if list(back.astype(np.int64)) != seq:
        fail("the changed network does not return its phoneme ids")
    samples = len(out) - 2 - 2 * n
    total = int(frames.sum())
    if total <= 0 or samples % total:
        fail("the voice's audio is not a whole number of frames")
    return samples // total


def convert(name, out):
    want = {"format": "piper", "name": f"{REPOSITORY}/{name}", "version": FORMAT_VERSION}
    if finished(out, want, [part for part, _ in PARTS]):
        print(f"voice-model: {out} is ready")
        return
    started = time.time()
    model_path, config_path = fetch(name)
    settings = read_settings(config_path)
    model = onnx.load(model_path)
    add_durations(model)
    meta = {
        "model_type": "vits", "comment": "piper", "sample_rate": settings["rate"],
        "n_speakers": 1, "language": settings["language"], "voice": settings["espeak"],
        "add_blank": 0, "zoravox_tail": FORMAT_VERSION,
    }
    del model.metadata_props[:]
    for k, v in meta.items():
        p = model.metadata_props.add()
        p.key, p.value = k, str(v)
    onnx.checker.check_model(model)

    with building(out, OWN_FILES, "voice-model") as work:
        onnx.save(model, os.path.join(work, "model.onnx"))
        del model
        hop = frame_length(os.path.join(work, "model.onnx"), settings)
        with open(os.path.join(work, "tokens.txt"), "w", encoding="utf-8") as f:
            for phoneme, i in sorted(settings["ids"].items(), key=lambda kv: kv[1]):
                f.write(f"{phoneme} {i}\n")
        write_stamp(work, want, (
            ("espeak", settings["espeak"]), ("rate", settings["rate"]), ("frame", hop),
            ("scales", f"{settings['noise_scale']} {settings['length_scale']} {settings['noise_w']}"),
        ), PARTS)
    print(f"voice-model: {name} -> {out} in {time.time() - started:.0f} s")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("voice", help="voice name, e.g. en_US-ljspeech-medium")
    ap.add_argument("out", help="folder to write the voice into")
    args = ap.parse_args()
    convert(args.voice, args.out)


if __name__ == "__main__":
    main()
