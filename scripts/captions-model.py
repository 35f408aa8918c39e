#!/usr/bin/env python3
"""Fetch a Whisper speech recogniser by name and turn it into the caption model
the driver loads.

    captions-model.py MODEL_NAME OUTPUT_FOLDER [--int8]

MODEL_NAME is a model hub name such as openai/whisper-base.en. The weights
(safetensors) and tokenizer files are downloaded with huggingface_hub into the
standard Hugging Face cache; nothing else is fetched and no code from the model
repository is run. The two networks are then written out as ONNX graphs built
directly from the weights with the onnx and numpy packages (no torch):

  encoder.onnx  mel (1, n_mels, T) -> per-decoder-layer cross-attention keys
                and values (n_layer, 1, T/2, n_state); T may be anything up to
                3000 frames (30 s), the positional table is cut to fit.
  decoder.onnx  tokens (1, n), self-attention key/value caches
                (n_layer, 1, n_text_ctx, n_state), the cross keys/values and
                the write offset -> logits (1, n, n_vocab) and updated caches.
  tokens.txt    one line per text token: base64 of its bytes, then its id.

The encoder carries the model's dimensions and special token ids as ONNX
metadata, as the recogniser expects. With --int8 the matrix products are
quantised to 8-bit weights (onnxruntime.quantization), which makes the model
smaller and faster on a CPU.

The folder is finished when its stamp file exists, and is then left alone; an
unfinished folder (interrupted run, other model) is written again from the
start. Exit status 0 means the folder is ready.
"""

import argparse
import base64
import json
import os
import sys
import time

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from model_folder import building, finished, write_stamp

OWN_FILES = {"encoder.onnx", "decoder.onnx", "tokens.txt"}
PARTS = (("encoder", "encoder.onnx"), ("decoder", "decoder.onnx"), ("tokens", "tokens.txt"))
FORMAT_VERSION = 2
OPSET = 17


class Graph:
    """Small helper that names nodes and initialisers uniquely."""

    def __init__(self):
        self.nodes = []
        self.inits = []
        self.count = 0
        self.consts = {}

    def name(self, hint):
        self.count += 1
        return f"{hint}_{self.count}"

    def weight(self, array, hint="w"):
        n = self.name(hint)
        self.inits.append(numpy_helper.from_array(np.require(array, requirements="C"), n))
        return n

    def const_i64(self, values):
        key = ("i64", values if isinstance(values, int) else tuple(values))
        if key not in self.consts:
            self.consts[key] = self.weight(np.array(values, dtype=np.int64), "c")
        return self.consts[key]

    def const_f32(self, value):
        key = ("f32", value)
        if key not in self.consts:
            self.consts[key] = self.weight(np.array(value, dtype=np.float32), "c")
        return self.consts[key]

    def op(self, op_type, inputs, hint=None, outputs=1, **attrs):
        outs = [self.name(hint or op_type.lower()) for _ in range(outputs)]
        self.nodes.append(helper.make_node(op_type, inputs, outs, name=outs[0], **attrs))
        return outs[0] if outputs == 1 else outs

    # building blocks -----------------------------------------------------

    def linear(self, x, w, b=None):
        # weights are stored (out, in) in the checkpoint; MatMul wants (in, out)
        y = self.op("MatMul", [x, self.weight(w.T, "mm")])
        if b is not None:
            y = self.op("Add", [y, self.weight(b, "bias")])
        return y

    def layer_norm(self, x, w, b):
        return self.op("LayerNormalization", [x, self.weight(w, "ln_w"),
                                              self.weight(b, "ln_b")],
                       axis=-1, epsilon=1e-5)

    def gelu(self, x):
        # exact GELU: 0.5 x (1 + erf(x / sqrt 2))
        t = self.op("Mul", [x, self.const_f32(float(1.0 / np.sqrt(2.0)))])
        t = self.op("Erf", [t])
        t = self.op("Add", [t, self.const_f32(1.0)])
        t = self.op("Mul", [x, t])
        return self.op("Mul", [t, self.const_f32(0.5)])

    def split_heads(self, x, heads, head_dim, keys=False):
        # (1, n, d) -> (1, h, n, dh), or (1, h, dh, n) for keys
        x = self.op("Reshape", [x, self.const_i64([0, 0, heads, head_dim])])
        return self.op("Transpose", [x], perm=[0, 2, 3, 1] if keys else [0, 2, 1, 3])

    def attention(self, q, k, v, heads, head_dim, mask=None):
        qh = self.split_heads(q, heads, head_dim)
        kh = self.split_heads(k, heads, head_dim, keys=True)
        vh = self.split_heads(v, heads, head_dim)
        s = self.op("MatMul", [qh, kh])
        s = self.op("Mul", [s, self.const_f32(float(head_dim ** -0.5))])
        if mask is not None:
            s = self.op("Add", [s, mask])
        p = self.op("Softmax", [s], axis=-1)
        o = self.op("MatMul", [p, vh])
        o = self.op("Transpose", [o], perm=[0, 2, 1, 3])
        return self.op("Reshape", [o, self.const_i64([0, 0, heads * head_dim])])

    def mlp(self, x, W, prefix):
        h = self.linear(x, W[prefix + "fc1.weight"], W[prefix + "fc1.bias"])
        h = self.gelu(h)
        return self.linear(h, W[prefix + "fc2.weight"], W[prefix + "fc2.bias"])

    def model(self, name, inputs, outputs, metadata=None):
        g = helper.make_graph(self.nodes, name, inputs, outputs, self.inits)
        m = helper.make_model(g, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="zoravox")
        m.ir_version = 8
        for k, v in (metadata or {}).items():
            p = m.metadata_props.add()
            p.key, p.value = k, str(v)
        return m


def build_encoder(W, cfg, metadata):
    g = Graph()
    d = cfg["d_model"]
    heads = cfg["encoder_attention_heads"]
    hd = d // heads
    n_mels = cfg["num_mel_bins"]
    mel = "mel"

    x = g.op("Conv", [mel, g.weight(W["model.encoder.conv1.weight"], "conv"),
                      g.weight(W["model.encoder.conv1.bias"], "conv_b")],
             kernel_shape=[3], pads=[1, 1], strides=[1])
    x = g.gelu(x)
    x = g.op("Conv", [x, g.weight(W["model.encoder.conv2.weight"], "conv"),
                      g.weight(W["model.encoder.conv2.bias"], "conv_b")],
             kernel_shape=[3], pads=[1, 1], strides=[2])
    x = g.gelu(x)
    x = g.op("Transpose", [x], perm=[0, 2, 1])  # (1, T/2, d)

    # positional table cut to the number of frames present
    frames = g.op("Shape", [x], start=1, end=2)
    pos = g.op("Slice", [g.weight(W["model.encoder.embed_positions.weight"], "pos"),
                         g.const_i64([0]), frames, g.const_i64([0])])
    x = g.op("Add", [x, pos])

    for i in range(cfg["encoder_layers"]):
        p = f"model.encoder.layers.{i}."
        h = g.layer_norm(x, W[p + "self_attn_layer_norm.weight"],
                         W[p + "self_attn_layer_norm.bias"])
        q = g.linear(h, W[p + "self_attn.q_proj.weight"], W[p + "self_attn.q_proj.bias"])
        k = g.linear(h, W[p + "self_attn.k_proj.weight"])
        v = g.linear(h, W[p + "self_attn.v_proj.weight"], W[p + "self_attn.v_proj.bias"])
        a = g.attention(q, k, v, heads, hd)
        a = g.linear(a, W[p + "self_attn.out_proj.weight"], W[p + "self_attn.out_proj.bias"])
        x = g.op("Add", [x, a])
        h = g.layer_norm(x, W[p + "final_layer_norm.weight"], W[p + "final_layer_norm.bias"])
        x = g.op("Add", [x, g.mlp(h, W, p)])
    x = g.layer_norm(x, W["model.encoder.layer_norm.weight"], W["model.encoder.layer_norm.bias"])

    # cross-attention keys and values of every decoder layer, computed once
    ks, vs = [], []
    for i in range(cfg["decoder_layers"]):
        p = f"model.decoder.layers.{i}.encoder_attn."
        k = g.linear(x, W[p + "k_proj.weight"])
        v = g.linear(x, W[p + "v_proj.weight"], W[p + "v_proj.bias"])
        ks.append(g.op("Unsqueeze", [k, g.const_i64([0])]))
        vs.append(g.op("Unsqueeze", [v, g.const_i64([0])]))
    g.nodes.append(helper.make_node("Concat", ks, ["n_layer_cross_k"], axis=0))
    g.nodes.append(helper.make_node("Concat", vs, ["n_layer_cross_v"], axis=0))

    L = cfg["decoder_layers"]
    return g.model(
        "encoder",
        [helper.make_tensor_value_info(mel, TensorProto.FLOAT, ["n_audio", n_mels, "T"])],
        [helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT,
                                       [L, "n_audio", "T2", d]),
         helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT,
                                       [L, "n_audio", "T2", d])],
        metadata)


def build_decoder(W, cfg, separate_head):
    g = Graph()
    d = cfg["d_model"]
    heads = cfg["decoder_attention_heads"]
    hd = d // heads
    L = cfg["decoder_layers"]
    ctx = cfg["max_target_positions"]
    vocab = cfg["vocab_size"]

    emb = g.weight(W["model.decoder.embed_tokens.weight"], "embed")
    x = g.op("Gather", [emb, "tokens"], axis=0)  # (1, n, d)

    n = g.op("Shape", ["tokens"], start=1, end=2)      # [n]
    end = g.op("Add", ["offset", n])                   # [offset + n]
    pos = g.op("Slice", [g.weight(W["model.decoder.embed_positions.weight"], "pos"),
                         "offset", end, g.const_i64([0])])
    x = g.op("Add", [x, pos])

    # causal mask over the cache: query at offset+i sees keys 0..offset+i
    zero = g.const_i64(0)
    one = g.const_i64(1)
    off_s = g.op("Squeeze", ["offset", g.const_i64([0])])
    end_s = g.op("Squeeze", [end, g.const_i64([0])])
    qpos = g.op("Range", [off_s, end_s, one])
    kpos = g.op("Range", [zero, end_s, one])
    qpos = g.op("Unsqueeze", [qpos, g.const_i64([1])])  # (n, 1)
    kpos = g.op("Unsqueeze", [kpos, g.const_i64([0])])  # (1, m)
    allowed = g.op("LessOrEqual", [kpos, qpos])
    mask = g.op("Where", [allowed, g.const_f32(0.0), g.const_f32(-1e9)])

    ctx_c = g.const_i64([ctx])
    ax1 = g.const_i64([1])
    ks_out, vs_out = [], []
    for i in range(L):
        p = f"model.decoder.layers.{i}."
        h = g.layer_norm(x, W[p + "self_attn_layer_norm.weight"],
                         W[p + "self_attn_layer_norm.bias"])
        q = g.linear(h, W[p + "self_attn.q_proj.weight"], W[p + "self_attn.q_proj.bias"])
        k = g.linear(h, W[p + "self_attn.k_proj.weight"])
        v = g.linear(h, W[p + "self_attn.v_proj.weight"], W[p + "self_attn.v_proj.bias"])

        full = {}
        for kind, new, cache_in, outs in (("k", k, "in_n_layer_self_k_cache", ks_out),
                                          ("v", v, "in_n_layer_self_v_cache", vs_out)):
            layer = g.op("Gather", [cache_in, g.const_i64(i)], axis=0)  # (1, ctx, d)
            before = g.op("Slice", [layer, g.const_i64([0]), "offset", ax1])
            after = g.op("Slice", [layer, end, ctx_c, ax1])
            updated = g.op("Concat", [before, new, after], axis=1)
            outs.append(g.op("Unsqueeze", [updated, g.const_i64([0])]))
            full[kind] = g.op("Slice", [updated, g.const_i64([0]), end, ax1])

        a = g.attention(q, full["k"], full["v"], heads, hd, mask)
        a = g.linear(a, W[p + "self_attn.out_proj.weight"], W[p + "self_attn.out_proj.bias"])
        x = g.op("Add", [x, a])

        h = g.layer_norm(x, W[p + "encoder_attn_layer_norm.weight"],
                         W[p + "encoder_attn_layer_norm.bias"])
        q = g.linear(h, W[p + "encoder_attn.q_proj.weight"], W[p + "encoder_attn.q_proj.bias"])
        ck = g.op("Gather", ["n_layer_cross_k", g.const_i64(i)], axis=0)
        cv = g.op("Gather", ["n_layer_cross_v", g.const_i64(i)], axis=0)
        a = g.attention(q, ck, cv, heads, hd)
        a = g.linear(a, W[p + "encoder_attn.out_proj.weight"], W[p + "encoder_attn.out_proj.bias"])
        x = g.op("Add", [x, a])

        h = g.layer_norm(x, W[p + "final_layer_norm.weight"], W[p + "final_layer_norm.bias"])
        x = g.op("Add", [x, g.mlp(h, W, p)])

    x = g.layer_norm(x, W["model.decoder.layer_norm.weight"], W["model.decoder.layer_norm.bias"])
    if separate_head:
        # a transposed copy of the token table, so that quantisation turns
        # the largest product of the model into an 8-bit one
        x = g.op("MatMul", [x, g.weight(W["model.decoder.embed_tokens.weight"].T, "head")])
        g.nodes.append(helper.make_node("Identity", [x], ["logits"], name="logits"))
    else:
        # output projection shares the token table: (n, d) x (vocab, d)^T
        flat = g.op("Reshape", [x, g.const_i64([-1, d])])
        logits = g.op("Gemm", [flat, emb], transB=1)
        g.nodes.append(helper.make_node("Reshape", [logits, g.const_i64([1, -1, vocab])],
                                        ["logits"], name="logits"))
    g.nodes.append(helper.make_node("Concat", ks_out, ["out_n_layer_self_k_cache"], axis=0))
    g.nodes.append(helper.make_node("Concat", vs_out, ["out_n_layer_self_v_cache"], axis=0))

    cache = [L, "n_audio", ctx, d]
    cross = [L, "n_audio", "T2", d]
    F = TensorProto.FLOAT
    return g.model(
        "decoder",
        [helper.make_tensor_value_info("tokens", TensorProto.INT64, ["n_audio", "n_tokens"]),
         helper.make_tensor_value_info("in_n_layer_self_k_cache", F, cache),
         helper.make_tensor_value_info("in_n_layer_self_v_cache", F, cache),
         helper.make_tensor_value_info("n_layer_cross_k", F, cross),
         helper.make_tensor_value_info("n_layer_cross_v", F, cross),
         helper.make_tensor_value_info("offset", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("logits", F, ["n_audio", "n_tokens", vocab]),
         helper.make_tensor_value_info("out_n_layer_self_k_cache", F, cache),
         helper.make_tensor_value_info("out_n_layer_self_v_cache", F, cache)])


def byte_decoder():
    """Inverse of the byte-level BPE alphabet: printable character -> byte."""
    keep = (list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1))
            + list(range(ord("®"), ord("ÿ") + 1)))
    chars = keep[:]
    extra = 0
    for b in range(256):
        if b not in keep:
            keep.append(b)
            chars.append(256 + extra)
            extra += 1
    return {chr(c): b for b, c in zip(keep, chars)}


def special_tokens(folder, cfg):
    with open(os.path.join(folder, "added_tokens.json"), encoding="utf-8") as f:
        added = json.load(f)
    with open(os.path.join(folder, "vocab.json"), encoding="utf-8") as f:
        vocab = json.load(f)
    added.update({k: v for k, v in vocab.items() if k.startswith("<|")})

    def tok(name):
        if name not in added:
            sys.exit(f"captions-model: the model has no {name} token")
        return added[name]

    sot = tok("<|startoftranscript|>")
    translate = tok("<|translate|>")
    transcribe = tok("<|transcribe|>")
    langs = sorted((v, k[2:-2]) for k, v in added.items()
                   if sot < v < translate and k.startswith("<|") and k.endswith("|>"))
    eot = tok("<|endoftext|>")
    multilingual = cfg["vocab_size"] >= 51865
    info = {
        "sot": sot, "eot": eot, "translate": translate, "transcribe": transcribe,
        "sot_lm": tok("<|startoflm|>"), "sot_prev": tok("<|startofprev|>"),
        "no_timestamps": tok("<|notimestamps|>"),
        "no_speech": added.get("<|nocaptions|>", added.get("<|nospeech|>")),
        "is_multilingual": int(multilingual),
    }
    if multilingual:
        en = added["<|en|>"]
        info["sot_sequence"] = f"{sot},{en},{transcribe}"
        info["all_language_tokens"] = ",".join(str(v) for v, _ in langs)
        info["all_language_codes"] = ",".join(c for _, c in langs)
    else:
        info["sot_sequence"] = str(sot)
    return info, vocab


def write_tokens(path, vocab, eot):
    dec = byte_decoder()
    rows = sorted((i, t) for t, i in vocab.items() if i < eot)
    with open(path, "w", encoding="ascii") as f:
        for i, t in rows:
            raw = bytes(dec[c] for c in t)
            f.write(f"{base64.b64encode(raw).decode('ascii')} {i}\n")


def load_weights(folder):
    from safetensors.numpy import load_file
    W = load_file(os.path.join(folder, "model.safetensors"))
    return {k: v.astype(np.float32) for k, v in W.items()}


def fetch(name):
    from huggingface_hub import snapshot_download
    return snapshot_download(
        name, allow_patterns=["config.json", "vocab.json", "added_tokens.json",
                              "model.safetensors"])


def quantize(src, dst):
    """8-bit weights for every product with a stored matrix and for the
    token table; activations stay in float."""
    import logging
    from onnxruntime.quantization import QuantType, quantize_dynamic
    logging.getLogger().setLevel(logging.ERROR)  # its advice on pre-processing
    m = onnx.load(src, load_external_data=False)
    stored = {i.name for i in m.graph.initializer}
    nodes = [n.name for n in m.graph.node
             if n.op_type in ("MatMul", "Gather") and n.input[0 if n.op_type == "Gather" else 1] in stored]
    del m
    quantize_dynamic(src, dst, op_types_to_quantize=["MatMul", "Gather"],
                     nodes_to_quantize=nodes, weight_type=QuantType.QInt8)


def convert(name, out, int8):
    want = {"format": "whisper", "name": name, "int8": "yes" if int8 else "no",
            "version": FORMAT_VERSION}
    if finished(out, want, [part for part, _ in PARTS]):
        print(f"captions-model: {out} is ready")
        return
    started = time.time()
    try:
        src = fetch(name)
    except Exception as e:  # no network, unknown name, refused download
        sys.exit(f"captions-model: cannot download {name}: {e}")
    if not os.path.isfile(os.path.join(src, "model.safetensors")):
        sys.exit(f"captions-model: {name} has no single model.safetensors file")
    with open(os.path.join(src, "config.json"), encoding="utf-8") as f:
        cfg = json.load(f)
    if cfg.get("model_type") != "whisper":
        sys.exit(f"captions-model: {name} is not a Whisper model")
    info, vocab = special_tokens(src, cfg)
    W = load_weights(src)

    metadata = {
        "model_type": "whisper-" + name.split("/")[-1].replace("whisper-", ""),
        "version": "1",
        "n_mels": cfg["num_mel_bins"],
        "n_audio_ctx": cfg["max_source_positions"],
        "n_audio_state": cfg["d_model"],
        "n_audio_head": cfg["encoder_attention_heads"],
        "n_audio_layer": cfg["encoder_layers"],
        "n_vocab": cfg["vocab_size"],
        "n_text_ctx": cfg["max_target_positions"],
        "n_text_state": cfg["d_model"],
        "n_text_head": cfg["decoder_attention_heads"],
        "n_text_layer": cfg["decoder_layers"],
        "blank_id": vocab.get("\u0120", 220),  # the token of a lone space
        "sot_index": 0,
    }
    metadata.update({k: v for k, v in info.items() if v is not None})

    with building(out, OWN_FILES, "captions-model") as work:
        for part, build in (("encoder", lambda: build_encoder(W, cfg, metadata)),
                            ("decoder", lambda: build_decoder(W, cfg, int8))):
            model = build()
            onnx.checker.check_model(model)
            plain = os.path.join(work, part + ".fp32.onnx")
            onnx.save(model, plain)
            del model
            final = os.path.join(work, part + ".onnx")
            if int8:
                quantize(plain, final)
                os.remove(plain)
            else:
                os.replace(plain, final)
        write_tokens(os.path.join(work, "tokens.txt"), vocab, info["eot"])
        write_stamp(work, want, (), PARTS)
    print(f"captions-model: {name} -> {out} in {time.time() - started:.0f} s")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("model", help="model hub name, e.g. openai/whisper-base.en")
    ap.add_argument("out", help="folder to write the caption model into")
    ap.add_argument("--int8", action="store_true",
                    help="quantise the matrix weights to 8 bits")
    args = ap.parse_args()
    convert(args.model, args.out, args.int8)


if __name__ == "__main__":
    main()
