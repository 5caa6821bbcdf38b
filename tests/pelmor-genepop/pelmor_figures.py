#!/usr/bin/env python3
"""Works out, from GENEPOP genotypes alone, the report and the neighbor-joining
tree that `pelmor -ds -tn` must give for the converted file.

It shares no code with pelmor-genepop or pelmor: it counts the alleles itself,
leaves out a locus that a population did not type, and follows pelmor's
formulas in their order of evaluation (estss, htrzgs, gst, stddst, njt,
node2brn), so that every printed digit can be compared.

    pelmor_figures.py GENEPOP_FILE OUT_DIR

writes OUT_DIR/<stem>.dst (the report after its header line) and
OUT_DIR/<stem>_stdnj.tre.
"""
import math
import os
import sys


def read_genepop(path):
    lines = [line.strip() for line in open(path).read().splitlines()]
    pops_at = [i for i, line in enumerate(lines) if line.lower() == "pop"]
    loci = [name.strip() for line in lines[1:pops_at[0]] for name in line.split(",") if name.strip()]
    populations = []  # (first individual, [per locus: list of typed allele codes])
    for start, end in zip(pops_at, pops_at[1:] + [len(lines)]):
        individuals = [line for line in lines[start + 1:end] if line]
        genes = [[] for _ in loci]
        for individual in individuals:
            genotypes = individual.split(",", 1)[1].split()
            for locus, genotype in enumerate(genotypes):
                half = len(genotype) // 2
                for code in (genotype[:half], genotype[half:]):
                    if int(code) != 0:
                        genes[locus].append(int(code))
        populations.append((individuals[0].split(",")[0].strip(), genes))
    return loci, populations


def frequencies(loci, populations):
    """Registered loci as (name, [[x(i, j)] per population], [n(i)]) and the
    number of monomorphic loci."""
    registered, monomorphic = [], 0
    for locus, name in enumerate(loci):
        samples = [genes[locus] for _, genes in populations]
        if any(len(sample) < 2 for sample in samples):
            continue
        codes = sorted(set(code for sample in samples for code in sample))
        if len(codes) == 1:
            monomorphic += 1
            continue
        x = [[sample.count(code) / len(sample) for code in codes] for sample in samples]
        registered.append((name, x, [float(len(sample)) for sample in samples]))
    return registered, monomorphic


def pairs(count):
    return [(a, b) for a in range(count) for b in range(a + 1, count)]


def estss(x, sizes):
    P, k = len(x), len(x[0])
    column_squares, squares = 0.0, 0.0
    for j in range(k):
        column = 0.0
        for i in range(P):
            column += x[i][j]
            squares += x[i][j] * x[i][j]
        column_squares += column * column
    diversity = 1.0 - column_squares / (P * P)
    mean_diversity = 1.0 - squares / P
    unbiased = []
    for i in range(P):
        square = 0.0
        for j in range(k):
            square += x[i][j] * x[i][j]
        unbiased.append((sizes[i] * square - 1.0) / (sizes[i] - 1.0))
    product = {}
    for a, b in pairs(P):
        total = 0.0
        for j in range(k):
            total += x[a][j] * x[b][j]
        product[(a, b)] = total
    return diversity, mean_diversity, unbiased, product


def htrzgs(loci_sums, n, P):
    W = len(loci_sums)
    mean, variance = [float(W)] * P, [-float(W)] * P
    for _, _, unbiased, _ in loci_sums:
        for j in range(P):
            p = unbiased[j]
            q = p * 1.0
            variance[j] = p * q + variance[j]
            mean[j] = mean[j] - q
    coef1 = float(n * (n - 1))
    for j in range(P):
        variance[j] = ((2.0 * mean[j] - (mean[j] * mean[j]) / n) + variance[j]) / coef1
        mean[j] = mean[j] / n
    return mean, variance


def gst(loci_sums, n):
    ht = hs = 0.0
    for diversity, mean_diversity, _, _ in loci_sums:
        ht = diversity * 1.0 + ht
        hs = mean_diversity * 1.0 + hs
    return ht / n, hs / n


def stddst(loci_sums, n, P, mean, variance):
    m0 = float(n - len(loci_sums))
    S1, S2, Sk, Sl, Skl = ({pair: m0 for pair in pairs(P)} for _ in range(5))
    for _, _, J, product in loci_sums:
        for pair in pairs(P):
            S1[pair] = product[pair] * 1.0 + S1[pair]
        for k, l in pairs(P):
            pk, pl = J[k], J[l]
            Skl[(k, l)] = (pl * pk) * 1.0 + Skl[(k, l)]
            coef3 = product[(k, l)] * 1.0
            Sl[(k, l)] = pl * coef3 + Sl[(k, l)]
            Sk[(k, l)] = pk * coef3 + Sk[(k, l)]
            S2[(k, l)] = product[(k, l)] * coef3 + S2[(k, l)]
    distance, error = {}, {}
    coef1, coef2 = float(n * (n - 1)), 1.0 / (2 * n - 2)
    for k, l in pairs(P):
        Jk, Jl = 1.0 - mean[k], 1.0 - mean[l]
        J = S1[(k, l)] / n
        distance[(k, l)] = math.log(((1.0 - mean[l]) * Jk) / (J * J)) / 2.0
        T1 = S2[(k, l)] / (J * J)
        T2 = Skl[(k, l)] / ((2.0 * Jk) * Jl)
        T3 = Sk[(k, l)] / (J * Jk)
        T4 = Sl[(k, l)] / (J * Jl)
        T = (((T1 + T2) - T3) - T4) / coef1
        F = ((variance[l] / ((4.0 * Jl) * Jl)) + variance[k] / ((4.0 * Jk) * Jk)) + coef2
        error[(k, l)] = math.sqrt(max(T + F, 0.0))
    return distance, error


class Node:
    def __init__(self, nodeid):
        self.nodeid, self.left, self.right, self.length = nodeid, None, None, 0.0


def njt(distance, count):
    nodes = [Node(k + 1) for k in range(count)] + [Node(count + l + 1) for l in range(count - 2)]
    root = Node(2 * count - 1)
    d = dict(distance)
    position = list(range(count))  # cluster position -> index in nodes
    offset = [0.0] * count

    def at(a, b):
        return d[(min(a, b), max(a, b))]

    for join in range(count - 3):
        clusters = count - join
        sumr = [0.0] * clusters
        for i, j in pairs(clusters):
            sumr[j] += at(i, j)
            sumr[i] += at(i, j)
        sumr = [s / (clusters - 2) for s in sumr]
        smin = sys.float_info.max
        for i, j in pairs(clusters):
            sij = at(i, j) - sumr[i] - sumr[j]
            if sij < smin:
                smin, si, sj = sij, i, j
                li, lj = sij / 2 + sumr[i], sij / 2 + sumr[j]
        node = nodes[count + join]
        node.left, node.right = nodes[position[si]], nodes[position[sj]]
        node.left.length = li - offset[si]
        node.right.length = lj - offset[sj]
        offset[si] = (li + lj) / 2
        merged = {}
        for k in range(clusters):
            if k not in (si, sj):
                merged[k] = (at(k, si) + at(k, sj)) / 2
        for k, value in merged.items():
            d[(min(k, si), max(k, si))] = value
        position[si] = count + join
        keep = [c for c in range(clusters) if c != sj]
        d = {(keep.index(a), keep.index(b)): value for (a, b), value in d.items()
             if a in keep and b in keep and a < clusters and b < clusters}
        del position[sj]
        del offset[sj]
    d01, d02, d12 = d[(0, 1)], d[(0, 2)], d[(1, 2)]
    last = nodes[2 * count - 3]
    last.left, last.right = nodes[position[0]], nodes[position[1]]
    last.left.length = (d02 + d01 - d12) / 2 - offset[0]
    last.right.length = (d12 + d01 - d02) / 2 - offset[1]
    root.left, root.right = nodes[position[2]], last
    root.left.length = root.right.length = ((d02 + d12 - d01) / 2 - offset[2]) / 2
    return root


def branches(root):
    found = [(root.left.nodeid, root.right.nodeid, root.left.length + root.right.length)]

    def register(node):
        if node.left is None:
            return
        for child in (node.left, node.right):
            found.append((node.nodeid, child.nodeid, child.length))
            register(child)

    register(root.left)
    register(root.right)
    return found


def matrix(title, values, count):
    text = "\n matrix: %s\n" % title
    for block in range((count - 2) // 7 + 1):
        columns = range(7 * block + 1, min(7 * block + 7, count - 1) + 1)
        text += "\n      " + "".join(" %9u" % c for c in columns) + "\n"
        for row in range(7 * block + 2, count + 1):
            text += "%6u" % row
            for column in range(7 * block + 1, min(row - 1, 7 * block + 7) + 1):
                text += " %9.4f" % values[(column - 1, row - 1)]
            text += "\n"
    return text


def main(genepop_path, out_dir):
    loci, populations = read_genepop(genepop_path)
    registered, monomorphic = frequencies(loci, populations)
    n, P = len(registered) + monomorphic, len(populations)
    names = [name for name, _ in populations]
    sums = [estss(x, sizes) for _, x, sizes in registered]
    mean, variance = htrzgs(sums, n, P)
    ht, hs = gst(sums, n)
    distance, error = stddst(sums, n, P, mean, variance)

    report = "\n\n Average heterozygousity and its standard error\n"
    for k in range(P):
        report += "  (population %u) %s: %f \xb1 %f\n" % (k + 1, names[k], mean[k], math.sqrt(variance[k]))
    report += "\n All loci  Gst %f Ht %f Hs %f\n" % ((ht - hs) / ht, ht, hs)
    report += matrix("Standard genetic distances", distance, P)
    report += matrix("Standard error of standard genetic distances", error, P)

    tree = "%u otus  %u replications\n" % (P, 0)
    tree += "".join("%u %-32s\n" % (k + 1, names[k]) for k in range(P))
    tree += "".join("%u and %u  %f  %u\n" % (a, b, length, 0) for a, b, length in branches(njt(distance, P)))

    stem = os.path.splitext(os.path.basename(genepop_path))[0]
    # The report is in code page 437, where the plus-minus sign is 0xF1.
    with open(os.path.join(out_dir, stem + ".dst"), "wb") as out:
        out.write(report.replace("\xb1", "\xf1").encode("latin-1"))
    with open(os.path.join(out_dir, stem + "_stdnj.tre"), "w") as out:
        out.write(tree)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
