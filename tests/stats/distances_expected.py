#!/usr/bin/env python3
"""The distances of the three-population example worked out apart from the
program: from the allele frequencies, each per-locus sum as the loading pass
forms it (over the alleles in order, from 0) and each distance in the order
of evaluation its module states, in Python's IEEE doubles (no fused
multiply-add). Prints the sums and the distances to 17 digits for
distances_test.cpp.

    python3 tests/stats/distances_expected.py
"""
import math

# Three populations, two registered loci and (unless said otherwise) one
# monomorphic locus: frequencies and the sample size of each population.
LOCI = [
    [([0.6, 0.4], 10), ([0.2, 0.8], 20), ([0.5, 0.5], 16)],
    [([0.5, 0.3, 0.2], 12), ([0.1, 0.6, 0.3], 8), ([0.0, 0.25, 0.75], 10)],
]
P = 3
PAIRS = [(0, 1), (0, 2), (1, 2)]


def total(terms):
    s = 0.0
    for t in terms:
        s = s + t
    return s


def locus_sums(locus):
    sums = {"product": [], "root": [], "square_difference": [], "root_half": [],
            "absolute": []}
    for a, b in PAIRS:
        xa, xb = locus[a][0], locus[b][0]
        sums["product"].append(total(p * q for p, q in zip(xa, xb)))
        sums["root"].append(total(math.sqrt(p * q) for p, q in zip(xa, xb)))
        d2 = total((p - q) * (p - q) for p, q in zip(xa, xb))
        sums["square_difference"].append(d2)
        sums["root_half"].append(math.sqrt(d2 * 0.5))
        sums["absolute"].append(total(abs(p - q) for p, q in zip(xa, xb)))
    sums["square"] = [total(p * p for p in x) for x, _ in locus]
    sums["unbiased"] = [(n * s - 1.0) / (n - 1.0) for (x, n), s in zip(locus, sums["square"])]
    sums["alleles"] = len(locus[0][0])
    # The differentiation distances: per population n and h = n (1 - Σ x²) /
    # (n - 1); per pair Nei and Chesser's term Hs / (2 n~).
    sums["size"] = [float(n) for _, n in locus]
    sums["h"] = [(n * (1.0 - s)) / (n - 1.0) for n, s in zip(sums["size"], sums["square"])]
    sums["sample_size_term"] = []
    for a, b in PAIRS:
        na, nb = sums["size"][a], sums["size"][b]
        harmonic = (2.0 * na) * nb / (na + nb)
        sums["sample_size_term"].append(((sums["h"][a] + sums["h"][b]) / 2.0) / (2.0 * harmonic))
    return sums


SUMS = [locus_sums(locus) for locus in LOCI]


def over_loci(L, weights, term, start, subtract):
    W = sum(weights)
    value = {"zero": 0.0, "drawn": float(W), "monomorphic": float(L - W)}[start]
    out = []
    for pair in range(len(PAIRS)):
        s = value
        for sums, w in zip(SUMS, weights):
            if w == 0:
                continue
            t = sums[term][pair]
            s = s - t * float(w) if subtract else t * float(w) + s
        out.append(s)
    return out


def heterozygosities(L, weights):
    """htrzgs: X = W; X = X - J w per locus; X / n (n > 1)."""
    means = []
    for k in range(P):
        x = float(sum(weights))
        for sums, w in zip(SUMS, weights):
            if w == 0:
                continue
            x = x - sums["unbiased"][k] * float(w)
        means.append(x / L if L > 1 else x)
    return means


def nei72(L, weights):
    n = over_loci(L, weights, "product", "monomorphic", False)
    q = []
    for k in range(P):
        s = float(L - sum(weights))
        for sums, w in zip(SUMS, weights):
            if w:
                s = sums["square"][k] * float(w) + s
        q.append(s)
    return [math.log((q[a] * q[b]) / (v * v)) / 2.0 for (a, b), v in zip(PAIRS, n)]


def dm(L, weights):
    s1 = over_loci(L, weights, "product", "monomorphic", False)
    h = heterozygosities(L, weights)
    return [((1.0 - h[a]) + (1.0 - h[b])) / 2.0 - v / float(L) for (a, b), v in zip(PAIRS, s1)]


def chord(L, weights):
    u = over_loci(L, weights, "root", "drawn", True)
    freedom = sum(w * (s["alleles"] - 1) for s, w in zip(SUMS, weights))
    if freedom == 0:
        return [0.0] * len(PAIRS)
    return [(4.0 * v) / float(freedom) for v in u]


def reynolds(L, weights):
    n = over_loci(L, weights, "square_difference", "zero", False)
    b = over_loci(L, weights, "product", "drawn", True)
    return [0.0 if d == 0.0 else v / (2.0 * d) for v, d in zip(n, b)]


def edwards(L, weights):
    u = over_loci(L, weights, "root", "drawn", True)
    return [math.sqrt(v / float(L)) for v in u]


def rogers(L, weights):
    return [v / (1.0 * float(L)) for v in over_loci(L, weights, "root_half", "zero", False)]


def provesti(L, weights):
    return [v / (2.0 * float(L)) for v in over_loci(L, weights, "absolute", "zero", False)]


def population_sums(weights, value):
    out = []
    for k in range(P):
        s = 0.0
        for sums, w in zip(SUMS, weights):
            if w:
                s = value(sums, k) * float(w) + s
        out.append(s)
    return out


def hudson_fst(L, weights):
    b = over_loci(L, weights, "product", "drawn", True)
    h = population_sums(weights, lambda sums, k: sums["h"][k])
    return [0.0 if v == 0.0 else (v - (h[x] + h[y]) / 2.0) / v for (x, y), v in zip(PAIRS, b)]


def averages(L, weights):
    """Nei's (Ht, Hs) of every pair, in the order of differentiation.h."""
    b = over_loci(L, weights, "product", "drawn", True)
    c = over_loci(L, weights, "sample_size_term", "zero", False)
    h = population_sums(weights, lambda sums, k: sums["h"][k])
    g = population_sums(weights, lambda sums, k: 1.0 - sums["square"][k])
    return [(((bv / 2.0 + (g[x] + g[y]) / 4.0) + cv) / float(L), ((h[x] + h[y]) / 2.0) / float(L))
            for (x, y), bv, cv in zip(PAIRS, b, c)]


def nei_gst(L, weights):
    return [0.0 if ht == 0.0 else (ht - hs) / ht for ht, hs in averages(L, weights)]


def hedrick_gst(L, weights):
    return [0.0 if ht == 0.0 or not 1.0 - hs > 0.0 else ((ht - hs) / ht) * (1.0 + hs) / (1.0 - hs)
            for ht, hs in averages(L, weights)]


def jost_d(L, weights):
    return [0.0 if not 1.0 - hs > 0.0 else (2.0 * (ht - hs)) / (1.0 - hs)
            for ht, hs in averages(L, weights)]


def exact_differentiation(L, weights):
    """The four from the formulas as written, locus by locus in rational
    arithmetic from the decimal frequencies: the floating values above must
    agree with them to rounding."""
    from fractions import Fraction as F
    out = {"hudson_fst": [], "nei_gst": [], "hedrick_gst": [], "jost_d": []}
    for a, b in PAIRS:
        num = den = hs = ht = F(0)
        for locus, w in zip(LOCI, weights):
            (x, nx), (y, ny) = [( [F(str(v)) for v in locus[k][0]], F(locus[k][1])) for k in (a, b)]
            hx = nx * (1 - sum(v * v for v in x)) / (nx - 1)
            hy = ny * (1 - sum(v * v for v in y)) / (ny - 1)
            hb = 1 - sum(p * q for p, q in zip(x, y))
            num += w * (hb - (hx + hy) / 2)
            den += w * hb
            harmonic = 2 / (1 / nx + 1 / ny)
            hs_l = (hx + hy) / 2
            hs += w * hs_l
            ht += w * (1 - sum(((p + q) / 2) ** 2 for p, q in zip(x, y)) + hs_l / (2 * harmonic))
        hs, ht = hs / L, ht / L
        gst = (ht - hs) / ht
        out["hudson_fst"].append(num / den)
        out["nei_gst"].append(gst)
        out["hedrick_gst"].append(gst * (1 + hs) / (1 - hs))
        out["jost_d"].append(2 * (ht - hs) / (1 - hs))
    return out


CASES = [
    ("equal weights, one monomorphic locus", 3, [1, 1]),
    ("first locus twice", 3, [2, 0]),
    ("weights sum to n", 3, [2, 1]),
    ("equal weights, no monomorphic locus", 2, [1, 1]),
]
DISTANCES = [("nei72", nei72), ("dm", dm), ("chord", chord), ("reynolds", reynolds),
             ("edwards", edwards), ("rogers", rogers), ("provesti", provesti),
             ("hudson_fst", hudson_fst), ("nei_gst", nei_gst), ("hedrick_gst", hedrick_gst),
             ("jost_d", jost_d)]


def show(values):
    return "{" + ", ".join(repr(v) for v in values) + "}"


if __name__ == "__main__":
    for index, sums in enumerate(SUMS):
        print(f"// locus {index + 1}")
        for key in ("square", "square_difference", "root_half", "absolute", "product", "root",
                    "unbiased", "size", "h", "sample_size_term"):
            print(f"  {key}: {show(sums[key])}")
    for name, L, weights in CASES:
        if sum(weights):
            exact = exact_differentiation(L, weights)
            for key, values in exact.items():
                got = dict(DISTANCES)[key](L, weights)
                assert all(abs(g - float(e)) <= 1e-15 * abs(float(e)) * 8 for g, e in zip(got, values)), key
        print(f'{{"{name}", {L}, {{{weights[0]}, {weights[1]}}},')
        print("  {" + ",\n   ".join(show(f(L, weights)) for _, f in DISTANCES) + "}},")
