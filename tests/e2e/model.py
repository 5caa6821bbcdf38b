"""An independent model of pelmor's arithmetic, written from the description of
the statistics and the tree methods, for working out the expected report and
tree files of the end-to-end cases. It takes the data as Python values (not a
data file), evaluates every sum in the order pelmor fixes and formats the
output with the same C formats, so its text can be compared byte for byte.

Used by make_cases.py when a case is written; never fed pelmor's output.
"""
import math
import struct

MAXDISTANCE = 1.7976931348623157e308
PLUS_MINUS = "\xf1"


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class Ran1:
    """The three linear congruential generators with a shuffle table."""

    M1, IA1, IC1 = 259200, 7141, 54733
    M2, IA2, IC2 = 134456, 8121, 28411
    M3, IA3, IC3 = 243000, 4561, 51349

    def __init__(self):
        self.iff = 0
        self.r = [0.0] * 98

    def deviate(self):
        return f32((self.ix1 + self.ix2 * (1.0 / self.M2)) * (1.0 / self.M1))

    def step1(self):
        self.ix1 = (self.IA1 * self.ix1 + self.IC1) % self.M1

    def step2(self):
        self.ix2 = (self.IA2 * self.ix2 + self.IC2) % self.M2

    def __call__(self, seed):
        """Returns (deviate, new seed)."""
        if seed < 0 or self.iff == 0:
            self.iff = 1
            self.ix1 = (self.IC1 - seed) % self.M1
            self.step1()
            self.ix2 = self.ix1 % self.M2
            self.step1()
            self.ix3 = self.ix1 % self.M3
            for j in range(1, 98):
                self.step1()
                self.step2()
                self.r[j] = self.deviate()
            seed = 1
        self.step1()
        self.step2()
        self.ix3 = (self.IA3 * self.ix3 + self.IC3) % self.M3
        j = 1 + (97 * self.ix3) // self.M3
        value = self.r[j]
        self.r[j] = self.deviate()
        return value, seed


def resample(ran1, seed, number_loci, number_registered):
    weights = [0] * number_registered
    L = f32(float(number_loci))
    for _ in range(number_loci):
        u, seed = ran1(seed)
        index = int(u * L) % number_loci
        if index < number_registered:
            weights[index] += 1
    return weights, seed


class SampleSizeBelowTwo(Exception):
    """The estimate of a population's sum of squared frequencies corrects for
    a sample of n genes by dividing by n - 1: fewer than two genes give no
    estimate, and the locus is refused. `population` counts from 1."""

    def __init__(self, population):
        super().__init__(population)
        self.population = population


class Locus:
    def __init__(self, freqs, sizes):
        P, k = len(freqs), len(freqs[0])
        for i, n in enumerate(sizes):
            if n < 2:
                raise SampleSizeBelowTwo(i + 1)
        total_sq = 0.0
        sum_s2 = 0.0
        for j in range(k):
            s = 0.0
            for i in range(P):
                s += freqs[i][j]
                total_sq += freqs[i][j] * freqs[i][j]
            sum_s2 += s * s
        self.diversity = 1.0 - sum_s2 / float(P * P)
        self.mean_diversity = 1.0 - total_sq / float(P)
        self.J = []
        for i in range(P):
            sq = 0.0
            for j in range(k):
                sq += freqs[i][j] * freqs[i][j]
            n = float(sizes[i])
            self.J.append((n * sq - 1.0) / (n - 1.0))
        self.prod = {}
        self.root = {}
        for a in range(P):
            for b in range(a + 1, P):
                p = 0.0
                r = 0.0
                for j in range(k):
                    p += freqs[a][j] * freqs[b][j]
                    r += math.sqrt(freqs[a][j] * freqs[b][j])
                self.prod[a, b] = p
                self.root[a, b] = r


def pairs(P):
    return [(a, b) for a in range(P) for b in range(a + 1, P)]


def htrzgs(loci, weights, n, P, warnings):
    W = sum(weights)
    X = [float(W)] * P
    V = [-x for x in X]
    for locus, w in zip(loci, weights):
        if w == 0:
            continue
        for j in range(P):
            p = locus.J[j]
            q = p * w
            V[j] = p * q + V[j]
            X[j] = X[j] - q
    if n == 1:
        warnings.append("\n Run-Time Warning: \r htrzgs: no variance is estimated for average heterozygousity\n\n")
        V = [0.0] * P
    else:
        coef1 = float(n * (n - 1))
        V = [((2.0 * X[j] - (X[j] * X[j]) / n) + V[j]) / coef1 for j in range(P)]
        X = [x / n for x in X]
    return X, V


def gst(loci, weights, n):
    ht = hs = 0.0
    poly = sum(weights)
    for locus, w in zip(loci, weights):
        if w == 0:
            continue
        f = float(w)
        if locus.diversity == 0:
            poly -= w
        else:
            ht = locus.diversity * f + ht
            hs = locus.mean_diversity * f + hs
    if poly != 0:
        hs /= n
        ht /= n
    return ht, hs


def stddst(loci, weights, n, P, H, V, warnings, with_se):
    for v in V:
        if v < 0:
            warnings.append("\n Run-Time Warning: \r stddst: a variance of an average heterozygousity is out of range\n\n")
    m0 = float(n - sum(weights))
    S1 = {p: m0 for p in pairs(P)}
    S2 = dict(S1); Sk = dict(S1); Sl = dict(S1); Skl = dict(S1)
    for locus, w in zip(loci, weights):
        if w == 0:
            continue
        f = float(w)
        for p in pairs(P):
            S1[p] = locus.prod[p] * f + S1[p]
        if with_se:
            for (k, l) in pairs(P):
                pk, pl = locus.J[k], locus.J[l]
                Skl[k, l] = (pl * pk) * f + Skl[k, l]
                coef3 = locus.prod[k, l] * f
                Sl[k, l] = pl * coef3 + Sl[k, l]
                Sk[k, l] = pk * coef3 + Sk[k, l]
                S2[k, l] = locus.prod[k, l] * coef3 + S2[k, l]
    D = {}
    Jbar = {}
    for (k, l) in pairs(P):
        Jk = 1.0 - H[k]
        if S1[k, l] == 0:
            warnings.append("\n Run-Time Warning: \r stddst: complete differentiation: set maximum distance(s) as specified in a header file\n\n")
            D[k, l] = MAXDISTANCE
            Jbar[k, l] = 0.0
        else:
            Jbar[k, l] = S1[k, l] / n
            D[k, l] = math.log(((1.0 - H[l]) * Jk) / (Jbar[k, l] * Jbar[k, l])) / 2.0
    if not with_se:
        return D, None
    SE = {}
    if n < 2:
        warnings.append("\n Run-Time Warning: \r stddst: no variance is estimated\n\n")
        return D, {p: 0.0 for p in pairs(P)}
    coef1 = float(n * (n - 1))
    coef2 = 1.0 / (2.0 * n - 2.0)
    for (k, l) in pairs(P):
        Jk = 1.0 - H[k]
        Pk = V[k] / ((4.0 * Jk) * Jk)
        Jl = 1.0 - H[l]
        J = Jbar[k, l]
        T1 = S2[k, l] / (J * J)
        T2 = Skl[k, l] / ((2.0 * Jk) * Jl)
        T3 = Sk[k, l] / (J * Jk)
        T4 = Sl[k, l] / (J * Jl)
        T = (((T1 + T2) - T3) - T4) / coef1
        F = ((V[l] / ((4.0 * Jl) * Jl)) + Pk) + coef2
        s2 = T + F
        if s2 < 0:
            warnings.append("\n Run-Time Warning: \r stddst: negative variance\n\n")
            s2 = 0.0
        SE[k, l] = math.sqrt(s2)
    return D, SE


def dadst(loci, weights, n, P):
    W = float(sum(weights))
    D = {p: W for p in pairs(P)}
    for locus, w in zip(loci, weights):
        if w == 0:
            continue
        f = float(w)
        for p in pairs(P):
            D[p] = D[p] - locus.root[p] * f
    if n > 0:
        D = {p: v / float(n) for p, v in D.items()}
    return D


class Node:
    def __init__(self, nodeid):
        self.nodeid = nodeid
        self.left = self.right = self.top = None
        self.length = 0.0


def d_of(tmp, a, b):
    return tmp[(min(a, b), max(a, b))]


def remove_cluster(tmp, m, sj):
    """Drop row and column sj of an m-item matrix, keeping the packed order."""
    order = [p for p in pairs(m) if sj not in p]
    out = {}
    for (a, b) in order:
        na = a - (a > sj)
        nb = b - (b > sj)
        out[na, nb] = tmp[a, b]
    return out


def copy_matrix(D, P, name, warnings):
    tmp = {}
    for p in pairs(P):
        if D[p] < 0:
            warnings.append("\n Run-Time Warning: \r %s: negative distance converted to zero\n\n" % name)
            tmp[p] = 0.0
        else:
            if D[p] == MAXDISTANCE:
                warnings.append("\n Run-Time Warning: \r %s: some distances are too large and may cause overflow\n\n" % name)
            tmp[p] = D[p]
    return tmp


def negative_check(D, P, name, warnings):
    for p in pairs(P):
        if D[p] < 0:
            warnings.append("\n Run-Time Warning: \r %s: negative distances are detected\n\n" % name)


def upgma(D, P, warnings):
    negative_check(D, P, "upgma", warnings)
    root = Node(2 * P - 1)
    nodes = [Node(k + 1) for k in range(P)] + [Node(P + l + 1) for l in range(P - 2)]
    tmp = copy_matrix(D, P, "upgma", warnings)
    nodedst = [0.0] * P
    numotu = [1] * P
    label = list(range(P))
    for l in range(P - 2):
        m = P - l
        smin, si, sj = MAXDISTANCE, 0, 1
        for (i, j) in pairs(m):
            if tmp[i, j] <= smin:
                smin, si, sj = tmp[i, j], i, j
        new = nodes[P + l]
        a, b = nodes[label[si]], nodes[label[sj]]
        new.left, new.right = a, b
        a.top = b.top = new
        a.length = smin / 2 - nodedst[si]
        b.length = smin / 2 - nodedst[sj]
        label[si] = P + l
        del label[sj]
        nodedst[si] = smin / 2
        del nodedst[sj]
        w1, w2 = float(numotu[si]), float(numotu[sj])
        for k in range(m):
            if k in (si, sj):
                continue
            tmp[(min(k, si), max(k, si))] = (d_of(tmp, k, si) * w1 + d_of(tmp, k, sj) * w2) / (w1 + w2)
        numotu[si] = int(w1 + w2)
        del numotu[sj]
        tmp = remove_cluster(tmp, m, sj)
    a, b = nodes[label[0]], nodes[label[1]]
    root.left, root.right = a, b
    a.top = b.top = root
    a.length = tmp[0, 1] / 2 - nodedst[0]
    b.length = tmp[0, 1] / 2 - nodedst[1]
    return root


def njt(D, P, warnings):
    negative_check(D, P, "njt", warnings)
    root = Node(2 * P - 1)
    nodes = [Node(k + 1) for k in range(P)] + [Node(P + l + 1) for l in range(P - 2)]
    tmp = copy_matrix(D, P, "njt", warnings)
    nodedst = [0.0] * P
    label = list(range(P))
    for l in range(P - 3):
        m = P - l
        coef = float(m - 2)
        sumr = [0.0] * m
        for (i, j) in pairs(m):
            sumr[j] += tmp[i, j]
            sumr[i] += tmp[i, j]
        sumr = [s / coef for s in sumr]
        smin, si, sj, li, lj = MAXDISTANCE, 0, 1, 0.0, 0.0
        found = False
        for (i, j) in pairs(m):
            sij = tmp[i, j] - sumr[i] - sumr[j]
            if sij < smin:
                found = True
                smin, si, sj = sij, i, j
                li = sij / 2 + sumr[i]
                lj = sij / 2 + sumr[j]
        assert found
        new = nodes[P + l]
        a, b = nodes[label[si]], nodes[label[sj]]
        new.left, new.right = a, b
        a.top = b.top = new
        a.length = li - nodedst[si]
        b.length = lj - nodedst[sj]
        label[si] = P + l
        del label[sj]
        nodedst[si] = (li + lj) / 2
        del nodedst[sj]
        for k in range(m):
            if k in (si, sj):
                continue
            tmp[(min(k, si), max(k, si))] = (d_of(tmp, k, si) + d_of(tmp, k, sj)) / 2
        tmp = remove_cluster(tmp, m, sj)
    d01, d02, d12 = tmp[0, 1], tmp[0, 2], tmp[1, 2]
    last = nodes[2 * P - 3]
    a, b, c = nodes[label[0]], nodes[label[1]], nodes[label[2]]
    last.left, last.right = a, b
    a.top = b.top = last
    a.length = (d02 + d01 - d12) / 2 - nodedst[0]
    b.length = (d12 + d01 - d02) / 2 - nodedst[1]
    root.left, root.right = c, last
    c.top = last.top = root
    c.length = last.length = ((d02 + d12 - d01) / 2 - nodedst[2]) / 2
    return root


def otus(node):
    if node.left is None:
        return {node.nodeid}
    return otus(node.left) | otus(node.right)


def branches(root, P):
    """The branch list: the root branch, then preorder of the lower ends."""
    everyone = set(range(1, P + 1))

    def normal(side):
        return frozenset(everyone - side if 1 in side else side)

    out = [(root.left.nodeid, root.right.nodeid, root.left.length + root.right.length,
            normal(otus(root.left)))]

    def walk(node):
        if node.left is None:
            return
        for child in (node.left, node.right):
            out.append((node.nodeid, child.nodeid, child.length, normal(otus(child))))
            walk(child)

    walk(root.left)
    walk(root.right)
    return out


def cfloat(fmt, value):
    """A double in a C format "%f" or "%W.Pf" as pelmor prints it: a NaN as
    glibc's "-nan", right-aligned in the width (Python writes every NaN as
    "nan")."""
    if math.isnan(value):
        width = fmt[1:].split(".")[0].rstrip("f")
        return "-nan".rjust(int(width or 0))
    return fmt % value


def tree_file(names, observed, counts, replications):
    P = len(names)
    text = "%u otus  %u replications\n" % (P, replications)
    for i, name in enumerate(names):
        text += "%u %-32s\n" % (i + 1, name)
    for (n1, n2, length, _), count in zip(observed, counts):
        text += "%u and %u  %s  %u\n" % (n1, n2, cfloat("%f", length), count)
    return text


def matrix_text(title, M, P):
    text = "\n matrix: %s\n" % title
    for first in range(1, P, 7):
        last = min(first + 6, P - 1)
        text += "\n      " + "".join(" %9u" % c for c in range(first, last + 1)) + "\n"
        for r in range(first + 1, P + 1):
            text += "%6u" % r
            for c in range(first, min(r - 1, last) + 1):
                text += " " + cfloat("%9.4f", M[c - 1, r - 1])
            text += "\n"
    return text
