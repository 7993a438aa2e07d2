// The leading eigenpairs of a sparse symmetric matrix, host-free: the core behind
// spectralEmbedding. Pointers and sizes in, CoreWork for scratch and Ctrl-C.
//
// Method: Chebyshev-filtered subspace iteration with Rayleigh-Ritz on a block of b
// vectors (b a few more than the k wanted). A polynomial of A in the block damps every
// eigenvalue below a cut against the wanted ones; a small dense eigenproblem (Jacobi)
// then rotates the block onto its Ritz vectors.
//
// For a pixel graph (the image's size given) the start block comes from coarser
// graphs: pixels are merged 2 x 2 into aggregates, level after level, each level's
// matrix being P' A P, where column a of P holds the weights w(i) / |w over a| of the
// pixels i of aggregate a (so P has orthonormal columns) and w ~ A * 1 follows the
// top eigenvector's shape (sqrt of the degrees for a normalised affinity). The
// coarsest level (at most about a hundred nodes) is solved densely; each finer level
// starts from its coarser level's vectors, P y. Their error is mostly the rough one of
// piecewise constant interpolation, which products with A damp at once, so a level
// first takes smoothing steps (X <- A X, one product each) and only then, if still
// short of its target, filter steps. Without an image size the start block is drawn
// from SplitMix64 with a fixed seed, and there is one level.
//
// Every result is the same bits on every run and at any thread count: products are
// computed row by row (each output row by one thread, its sum in the stored order),
// and sums over rows are taken in fixed chunks of rows added in chunk order.
// Convergence is judged on the returned vectors: orthonormal Ritz vectors whose
// product came from A and was rotated with them, each relative residual
// |A v - lambda v| / |v| at most the tolerance.
#pragma once

#include "coreWork.h"
#include "random.h"
#include "simdVector.h"
#include "threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace spectral {

// A symmetric matrix stored by columns (the host's sparse layout): column j holds
// value[k] at row rowIndex[k] for k in [columnStart[j], columnStart[j + 1]). Since A
// is symmetric, (A x)(j) is the sum over column j, which is how products are taken.
struct SparseSymmetric {
    std::size_t n = 0;
    const std::size_t* columnStart = nullptr;
    const std::size_t* rowIndex = nullptr;
    const double* value = nullptr;
    // The row indices again as 32-bit numbers (n below 2^32), when the solve made that
    // copy: the products read it instead, a quarter less memory traffic for the same sums.
    // The coarse levels the solve builds have these alone (rowIndex null).
    const std::uint32_t* rowIndex32 = nullptr;
    // The rows [bandBegin, bandEnd) (whole tiles of bandTile rows) again as a band, when
    // the solve made one: every column's entries lie at the same few offsets i - j
    // (bandOffset, increasing, bandCount of them), with zeros where none is stored. Tile
    // t (rows bandBegin + t * bandTile on) keeps offset o's values of its rows together,
    // row r's at bandValue[(t * bandCount + o) * bandTile + r]. A product reads no row
    // indices there, and runs along a tile's rows in vectors.
    std::size_t bandBegin = 0, bandEnd = 0, bandCount = 0;
    const std::ptrdiff_t* bandOffset = nullptr;
    const double* bandValue = nullptr;
};

struct Options {
    std::size_t k = 1;          // eigenpairs wanted, 1 <= k <= n
    double tolerance = 1e-4;    // on |A v - lambda v| / |v|
    int maxIterations = 300;    // filter-and-rotate steps on the finest level
    std::size_t imageRows = 0;  // image size for pixel graphs; 0: none
    std::size_t imageColumns = 0;
};

struct Outcome {
    bool converged = false;
    int iterations = 0;          // on the finest level
    double worstResidual = 0.0;  // of the k pairs, as verified last
    double products = 0.0;       // matrix-vector products on the finest level
};

// ---- the input's check ----

enum class Stored { symmetric, notSymmetric, notFinite };

// ---- sizes ----

// Vectors in the block for k wanted of n.
inline std::size_t blockWidth(std::size_t k, std::size_t n) {
    const std::size_t extra = std::max<std::size_t>(4, k / 2);
    return std::min(n, k + extra);
}

// Matrices of at most this many rows are solved densely (Jacobi), at any level.
constexpr std::size_t denseLimit = 120;

// Rows per chunk of the sums over rows (fixed, so the bits do not depend on threads).
constexpr std::size_t chunkRows = 2048;

// Rows per tile of a band (the lanes of the widest vectors), and the most offsets a
// band may have; a band holds at most bandFill times the stored values.
constexpr std::size_t bandTile = 8;
constexpr std::size_t bandMostOffsets = 64;
constexpr double bandFill = 1.5;
// The widest block the band products take (their sums and permutations stay in registers).
constexpr std::size_t bandMostWidth = 12;

// Stored values from which the scan runs on threads (below, a scan takes a few hundred
// microseconds at most).
constexpr std::size_t scanThreadsFrom = std::size_t(1) << 18;

// Columns before a block's first for which the symmetry scan keeps a cursor; partners
// in columns further back are found by bisection.
constexpr std::size_t scanCursorReach = 4;  // in blocks of columns

// Whether A (row indices increasing within each column, as hosts store them) holds
// finite values only and is symmetric to the bit, every stored (i, j) having a stored
// (j, i) of the same bits. Columns are taken in blocks on the team, each value read
// once in its column's pass: an entry (i, j) above the diagonal (i < j) looks for its
// partner (j, i) in column i, an earlier column. Since the columns come in increasing
// order, the partners a block looks for in column i come in increasing rows too: a
// cursor per column points at the next one, so each is checked in one step. A column
// of the block starts its cursor at its first row below the diagonal; an earlier
// column, at the block's first look into it, by bisection; one more than
// scanCursorReach blocks back is searched by bisection every time. When the cursor's
// row is not j, either (j, i) is missing or column i holds an entry whose partner was
// missing: the matrix is not symmetric either way. Every entry above the diagonal so
// finds a distinct partner below it; the matrix is symmetric when, besides, there are
// as many entries below the diagonal as above. A block that meets an entry without its
// partner stops there, before it has seen every value. The verdict does not depend on
// the thread count: each block's findings are combined, an unpartnered entry anywhere
// making the matrix not symmetric, then a value that is not finite making it not
// finite.
inline Stored scanSymmetric(const SparseSymmetric& A, threads::Team& team, const CoreWork& work,
                            std::size_t blockColumns = chunkRows) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000ULL;
    constexpr std::size_t unset = SIZE_MAX;
    const std::size_t* start = A.columnStart;
    const std::size_t* row = A.rowIndex;
    const double* value = A.value;
    auto bitsOf = [](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    };
    struct Findings {
        bool unpartnered, infinite;
        std::size_t above, below;
    };
    const std::size_t blocks = (A.n + blockColumns - 1) / blockColumns;
    const std::size_t reach = scanCursorReach * blockColumns, span = reach + blockColumns;
    CoreBuffer<Findings> found(work, blocks);
    CoreBuffer<std::size_t> cursors(work, team.size() * span);
    team.forEachBlock(blocks, [&](std::size_t block, unsigned thread) {
        Findings f{false, false, 0, 0};
        std::uint64_t infinite = 0;
        const std::size_t first = block * blockColumns, last = std::min(A.n, first + blockColumns);
        // cursor[i - base] for the columns i in [base, last).
        const std::size_t base = first > reach ? first - reach : 0;
        std::size_t* cursor = cursors.data() + thread * span;
        for (std::size_t c = 0; c < last - base; ++c) cursor[c] = unset;
        for (std::size_t j = first; j < last; ++j) {
            const std::size_t end = start[j + 1];
            std::size_t p = start[j];
            for (; p < end; ++p) {
                const std::size_t i = row[p];
                const std::uint64_t bits = bitsOf(value[p]);
                infinite |= (bits & exponent) == exponent;
                if (i >= j) break;
                ++f.above;
                std::size_t q;
                if (i >= base && cursor[i - base] != unset) {
                    q = cursor[i - base];
                } else {
                    q = static_cast<std::size_t>(std::lower_bound(row + start[i], row + start[i + 1], j) -
                                                 row);
                }
                if (q == start[i + 1] || row[q] != j || bitsOf(value[q]) != bits) {
                    f.unpartnered = true;
                    break;
                }
                if (i >= base) cursor[i - base] = q + 1;
            }
            if (f.unpartnered) break;
            // The rest of the column: the diagonal, then the rows below it, whose values
            // need no look here: in a symmetric matrix each has the bits of a partner above
            // the diagonal, whose value was looked at.
            if (p < end && row[p] == j) ++p;
            cursor[j - base] = p;
            f.below += end - p;
        }
        f.infinite = infinite != 0;
        found[block] = f;
    });
    std::size_t above = 0, below = 0;
    bool infinite = false;
    for (std::size_t block = 0; block < blocks; ++block) {
        if (found[block].unpartnered) return Stored::notSymmetric;
        above += found[block].above;
        below += found[block].below;
        infinite = infinite || found[block].infinite;
    }
    if (above != below) return Stored::notSymmetric;
    return infinite ? Stored::notFinite : Stored::symmetric;
}

// ---- dense symmetric eigenproblem ----

// Eigenvalues (descending) and eigenvectors (columns of Z, column-major m x m) of the
// symmetric m x m matrix S (column-major; only read), by cyclic Jacobi rotations until
// the off-diagonal part is negligible.
inline void jacobiEigen(std::size_t m, const double* S, double* Z, double* eigenvalues,
                        const CoreWork& work) {
    CoreBuffer<double> Abuf(work, m * m);
    double* A = Abuf.data();
    for (std::size_t q = 0; q < m * m; ++q) A[q] = S[q];
    for (std::size_t q = 0; q < m * m; ++q) Z[q] = 0.0;
    for (std::size_t q = 0; q < m; ++q) Z[q + q * m] = 1.0;
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0.0, total = 0.0;
        for (std::size_t q = 0; q < m; ++q)
            for (std::size_t p = 0; p < m; ++p) {
                const double a = A[p + q * m];
                total = total + a * a;
                if (p != q) off = off + a * a;
            }
        if (!(off > 1e-30 * total)) break;
        for (std::size_t p = 0; p + 1 < m; ++p)
            for (std::size_t q = p + 1; q < m; ++q) {
                const double apq = A[p + q * m];
                if (apq == 0.0) continue;
                const double app = A[p + p * m], aqq = A[q + q * m];
                const double theta = (aqq - app) / (2.0 * apq);
                const double t =
                    (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (std::size_t r = 0; r < m; ++r) {  // columns p and q
                    const double arp = A[r + p * m], arq = A[r + q * m];
                    A[r + p * m] = c * arp - s * arq;
                    A[r + q * m] = s * arp + c * arq;
                }
                for (std::size_t r = 0; r < m; ++r) {  // rows p and q
                    const double apr = A[p + r * m], aqr = A[q + r * m];
                    A[p + r * m] = c * apr - s * aqr;
                    A[q + r * m] = s * apr + c * aqr;
                }
                A[p + q * m] = 0.0;
                A[q + p * m] = 0.0;
                for (std::size_t r = 0; r < m; ++r) {
                    const double zrp = Z[r + p * m], zrq = Z[r + q * m];
                    Z[r + p * m] = c * zrp - s * zrq;
                    Z[r + q * m] = s * zrp + c * zrq;
                }
            }
    }
    // Descending order, by a stable selection on the diagonal.
    CoreBuffer<std::size_t> order(work, m);
    for (std::size_t q = 0; q < m; ++q) order[q] = q;
    std::stable_sort(order.data(), order.data() + m,
                     [&](std::size_t a, std::size_t b) { return A[a + a * m] > A[b + b * m]; });
    CoreBuffer<double> sorted(work, m * m);
    for (std::size_t q = 0; q < m; ++q) {
        eigenvalues[q] = A[order[q] + order[q] * m];
        for (std::size_t r = 0; r < m; ++r) sorted[r + q * m] = Z[r + order[q] * m];
    }
    for (std::size_t q = 0; q < m * m; ++q) Z[q] = sorted[q];
}

// ---- one level: a matrix and its products ----

// A level's matrix: either the caller's or one built here (then owned by `storage`).
struct Level {
    SparseSymmetric A;
    std::size_t rows = 0, columns = 0;  // grid size (pixel graphs)
    CoreBuffer<std::size_t> columnStart, rowIndex;
    CoreBuffer<std::uint32_t> rowIndex32;   // the products' copy of the row indices
    CoreBuffer<std::ptrdiff_t> bandOffset;  // the band, when the level has one
    CoreBuffer<double> bandValue;
    CoreBuffer<double> value;
    CoreBuffer<double> weight;  // w on this level (pixel graphs)
    // Aggregation to the next coarser level: coarse index and interpolation weight.
    CoreBuffer<std::size_t> aggregate;
    CoreBuffer<double> scale;
};

// Calls kernel(std::integral_constant<std::size_t, W>()) with W = width for the usual
// block widths, so that a kernel's loops along a row are unrolled and its sums stay in
// registers, and with W = 0 (the general loop, the same bits) for any other width.
template <typename Kernel>
void byWidth(std::size_t width, Kernel&& kernel) {
    switch (width) {
        case 1:
            kernel(std::integral_constant<std::size_t, 1>());
            break;
        case 6:
            kernel(std::integral_constant<std::size_t, 6>());
            break;
        case 7:
            kernel(std::integral_constant<std::size_t, 7>());
            break;
        case 8:
            kernel(std::integral_constant<std::size_t, 8>());
            break;
        case 9:
            kernel(std::integral_constant<std::size_t, 9>());
            break;
        case 10:
            kernel(std::integral_constant<std::size_t, 10>());
            break;
        case 11:
            kernel(std::integral_constant<std::size_t, 11>());
            break;
        case 12:
            kernel(std::integral_constant<std::size_t, 12>());
            break;
        case 13:
            kernel(std::integral_constant<std::size_t, 13>());
            break;
        case 14:
            kernel(std::integral_constant<std::size_t, 14>());
            break;
        case 16:
            kernel(std::integral_constant<std::size_t, 16>());
            break;
        default:
            kernel(std::integral_constant<std::size_t, 0>());
            break;
    }
}

// The three block kernels below (product, Gram matrix, rotation) run along a row of
// the block in vectors of L lanes (simd::Vector) on the wide paths, for the usual block
// widths (Width, a template parameter, so that the sums stay in registers), every lane
// with the plain loop's operations in its order (a product, then a sum: no fusing, no
// reordering): so every path gives the plain loop's bits. The plain path, and any
// other width (Width 0) on every path, take the plain loops further below. The arguments of one kernel call
// travel in one struct.
struct ProductTerms {
    const SparseSymmetric* A;
    std::size_t width;
    const double* X;
    double* Y;
    double alpha, shift, beta;
    const double* Z;
    bool plain;
};

struct GramTerms {
    std::size_t width;
    const double* X;
    const double* Y;
    double* g;
};

struct RotateTerms {
    std::size_t width;
    double* X;
    const double* byRows;
    double* row;
};

MEX_SIMD_VECTOR_CODE_BEGIN

// Rows [begin, end) of Y = alpha * (A X - shift X) - beta * Z for a block of `width`
// vectors stored row by row; with plain set, Y = A X. Each row's sums run over column
// j of A in the stored order, one running sum per vector (Width / L vectors of sums
// and Width % L single ones). The row indices are A's own or their 32-bit copy.
template <std::size_t Width, int L, typename Index>
MEX_SIMD_INLINE void productRows(const ProductTerms& t, const Index* rowIndex, std::size_t begin,
                                 std::size_t end) {
    using V = typename simd::Vector<double, L>::type;
    constexpr std::size_t vectors = Width / L, rest = Width % L, first = vectors * L;
    const std::size_t* columnStart = t.A->columnStart;
    const double* value = t.A->value;
    for (std::size_t j = begin; j < end; ++j) {
        V sum[vectors > 0 ? vectors : 1];
        double tail[rest > 0 ? rest : 1];
        for (std::size_t v = 0; v < vectors; ++v) sum[v] = V{};
        for (std::size_t c = 0; c < rest; ++c) tail[c] = 0.0;
        for (std::size_t p = columnStart[j]; p < columnStart[j + 1]; ++p) {
            const double a = value[p];
            const double* x = t.X + static_cast<std::size_t>(rowIndex[p]) * Width;
            for (std::size_t v = 0; v < vectors; ++v) sum[v] = sum[v] + a * simd::load<V>(x + v * L);
            for (std::size_t c = 0; c < rest; ++c) tail[c] = tail[c] + a * x[first + c];
        }
        double* y = t.Y + j * Width;
        if (t.plain) {
            for (std::size_t v = 0; v < vectors; ++v) simd::store(y + v * L, sum[v]);
            for (std::size_t c = 0; c < rest; ++c) y[first + c] = tail[c];
        } else {
            const double* x = t.X + j * Width;
            const double* z = t.Z ? t.Z + j * Width : nullptr;
            for (std::size_t v = 0; v < vectors; ++v) {
                V out = t.alpha * (sum[v] - t.shift * simd::load<V>(x + v * L));
                if (z) out = out - t.beta * simd::load<V>(z + v * L);
                simd::store(y + v * L, out);
            }
            for (std::size_t c = 0; c < rest; ++c) {
                double out = t.alpha * (tail[c] - t.shift * x[first + c]);
                if (z) out = out - t.beta * z[first + c];
                y[first + c] = out;
            }
        }
    }
}

// Rows [begin, end) of the Gram matrix X' Y of two n x b blocks (rows), added row by
// row from zero into g (b x b, row-major). Each row p of g is summed in registers over
// the rows in order.
template <std::size_t Width, int L>
MEX_SIMD_INLINE void gramRows(const GramTerms& t, std::size_t begin, std::size_t end) {
    using V = typename simd::Vector<double, L>::type;
    constexpr std::size_t vectors = Width / L, rest = Width % L, first = vectors * L;
    for (std::size_t p = 0; p < Width; ++p) {
        V sum[vectors > 0 ? vectors : 1];
        double tail[rest > 0 ? rest : 1];
        for (std::size_t v = 0; v < vectors; ++v) sum[v] = V{};
        for (std::size_t c = 0; c < rest; ++c) tail[c] = 0.0;
        for (std::size_t i = begin; i < end; ++i) {
            const double xp = t.X[i * Width + p];
            const double* y = t.Y + i * Width;
            for (std::size_t v = 0; v < vectors; ++v) sum[v] = sum[v] + xp * simd::load<V>(y + v * L);
            for (std::size_t c = 0; c < rest; ++c) tail[c] = tail[c] + xp * y[first + c];
        }
        double* g = t.g + p * Width;
        for (std::size_t v = 0; v < vectors; ++v) simd::store(g + v * L, sum[v]);
        for (std::size_t c = 0; c < rest; ++c) g[first + c] = tail[c];
    }
}

// Rows [begin, end) of X <- X C in place (X n x b by rows; C b x b by rows): each row's
// entry q is summed over p in order, in registers, and written back.
template <std::size_t Width, int L>
MEX_SIMD_INLINE void rotateRange(const RotateTerms& t, std::size_t begin, std::size_t end) {
    using V = typename simd::Vector<double, L>::type;
    constexpr std::size_t vectors = Width / L, rest = Width % L, first = vectors * L;
    for (std::size_t i = begin; i < end; ++i) {
        double* x = t.X + i * Width;
        V sum[vectors > 0 ? vectors : 1];
        double tail[rest > 0 ? rest : 1];
        for (std::size_t v = 0; v < vectors; ++v) sum[v] = V{};
        for (std::size_t c = 0; c < rest; ++c) tail[c] = 0.0;
        for (std::size_t p = 0; p < Width; ++p) {
            const double xp = x[p];
            const double* c = t.byRows + p * Width;
            for (std::size_t v = 0; v < vectors; ++v) sum[v] = sum[v] + xp * simd::load<V>(c + v * L);
            for (std::size_t q = 0; q < rest; ++q) tail[q] = tail[q] + xp * c[first + q];
        }
        for (std::size_t v = 0; v < vectors; ++v) simd::store(x + v * L, sum[v]);
        for (std::size_t q = 0; q < rest; ++q) x[first + q] = tail[q];
    }
}

// Each kernel on each path: the template under the path's target attribute.
#if MEX_SIMD_X86
template <std::size_t Width, typename Index>
__attribute__((target("avx512f"))) void productRowsAvx512(const ProductTerms& t, const Index* rowIndex,
                                                          std::size_t begin, std::size_t end) {
    productRows<Width, 8>(t, rowIndex, begin, end);
}
template <std::size_t Width, typename Index>
__attribute__((target("avx2"))) void productRowsAvx2(const ProductTerms& t, const Index* rowIndex,
                                                     std::size_t begin, std::size_t end) {
    productRows<Width, 4>(t, rowIndex, begin, end);
}
// Rows [begin, end), whole tiles of A's band, of the product through the band. A tile's
// rows are 8 * Width consecutive numbers of X and of Y, taken as Width vectors of 8
// lanes; lane l of vector e belongs to row (8 e + l) / Width, and a permutation brings
// that row's value for an offset from the tile's 8. Each lane adds value * x, a product
// then a sum, offset after offset: its row's stored entries in their order, and between
// them zeros for the offsets the row does not store. A zero term leaves a sum unchanged
// (the sum starts at +0 and so is never -0) as long as x is finite, as the solve's blocks are:
// the plain loop's bits.
template <std::size_t Width>
__attribute__((target("avx512f"))) void bandRowsAvx512(const ProductTerms& t, std::size_t begin,
                                                       std::size_t end) {
    static_assert(Width > 0 && Width <= bandMostWidth, "a band product's sums stay in registers");
    const SparseSymmetric& A = *t.A;
    __m512i rowOfLane[Width];
    for (std::size_t e = 0; e < Width; ++e) {
        long long row[8];
        for (std::size_t l = 0; l < 8; ++l) row[l] = static_cast<long long>((8 * e + l) / Width);
        rowOfLane[e] = _mm512_loadu_si512(row);
    }
    const std::size_t count = A.bandCount;
    const std::ptrdiff_t* offset = A.bandOffset;
    const __m512d alpha = _mm512_set1_pd(t.alpha), shift = _mm512_set1_pd(t.shift),
                  beta = _mm512_set1_pd(t.beta);
    for (std::size_t j = begin; j < end; j += bandTile) {
        __m512d sum[Width];
        for (std::size_t e = 0; e < Width; ++e) sum[e] = _mm512_setzero_pd();
        const double* tile = A.bandValue + (j - A.bandBegin) * count;
        const double* xj = t.X + j * Width;
        for (std::size_t o = 0; o < count; ++o) {
            const __m512d values = _mm512_loadu_pd(tile + o * bandTile);
            const double* x = xj + offset[o] * static_cast<std::ptrdiff_t>(Width);
            for (std::size_t e = 0; e < Width; ++e)
                sum[e] = _mm512_add_pd(sum[e],
                                       _mm512_mul_pd(_mm512_maskz_permutexvar_pd(0xff, rowOfLane[e], values),
                                                     _mm512_loadu_pd(x + 8 * e)));
        }
        double* y = t.Y + j * Width;
        if (t.plain) {
            for (std::size_t e = 0; e < Width; ++e) _mm512_storeu_pd(y + 8 * e, sum[e]);
            continue;
        }
        const double* z = t.Z ? t.Z + j * Width : nullptr;
        for (std::size_t e = 0; e < Width; ++e) {
            __m512d out = _mm512_mul_pd(
                alpha, _mm512_sub_pd(sum[e], _mm512_mul_pd(shift, _mm512_loadu_pd(xj + 8 * e))));
            if (z) out = _mm512_sub_pd(out, _mm512_mul_pd(beta, _mm512_loadu_pd(z + 8 * e)));
            _mm512_storeu_pd(y + 8 * e, out);
        }
    }
}
template <std::size_t Width>
__attribute__((target("avx512f"))) void gramRowsAvx512(const GramTerms& t, std::size_t begin,
                                                       std::size_t end) {
    gramRows<Width, 8>(t, begin, end);
}
template <std::size_t Width>
__attribute__((target("avx2"))) void gramRowsAvx2(const GramTerms& t, std::size_t begin, std::size_t end) {
    gramRows<Width, 4>(t, begin, end);
}
template <std::size_t Width>
__attribute__((target("avx512f"))) void rotateRangeAvx512(const RotateTerms& t, std::size_t begin,
                                                          std::size_t end) {
    rotateRange<Width, 8>(t, begin, end);
}
template <std::size_t Width>
__attribute__((target("avx2"))) void rotateRangeAvx2(const RotateTerms& t, std::size_t begin,
                                                     std::size_t end) {
    rotateRange<Width, 4>(t, begin, end);
}
#endif

MEX_SIMD_VECTOR_CODE_END

// The plain loops, for the plain path and for any width (Width 0): the sums in an
// array of up to 64 at a time, which the compiler keeps in registers for the usual
// widths.
template <std::size_t Width, typename Index>
void productRowsPlain(const ProductTerms& t, const Index* rowIndex, std::size_t begin, std::size_t end) {
    constexpr std::size_t most = Width == 0 ? 64 : Width;
    const std::size_t w = Width == 0 ? t.width : Width;
    for (std::size_t j = begin; j < end; ++j) {
        for (std::size_t c0 = 0; c0 < w; c0 += most) {
            const std::size_t lanes = std::min(most, w - c0);
            double sum[most];
            for (std::size_t c = 0; c < lanes; ++c) sum[c] = 0.0;
            for (std::size_t p = t.A->columnStart[j]; p < t.A->columnStart[j + 1]; ++p) {
                const double a = t.A->value[p];
                const double* x = t.X + static_cast<std::size_t>(rowIndex[p]) * w + c0;
                for (std::size_t c = 0; c < lanes; ++c) sum[c] = sum[c] + a * x[c];
            }
            double* y = t.Y + j * w + c0;
            if (t.plain) {
                for (std::size_t c = 0; c < lanes; ++c) y[c] = sum[c];
            } else {
                const double* x = t.X + j * w + c0;
                for (std::size_t c = 0; c < lanes; ++c) {
                    double v = t.alpha * (sum[c] - t.shift * x[c]);
                    if (t.Z) v = v - t.beta * t.Z[j * w + c0 + c];
                    y[c] = v;
                }
            }
        }
    }
}

template <std::size_t Width>
void gramRowsPlain(const GramTerms& t, std::size_t begin, std::size_t end) {
    const std::size_t b = Width == 0 ? t.width : Width;
    constexpr std::size_t most = Width == 0 ? 64 : Width;
    for (std::size_t p = 0; p < b; ++p)
        for (std::size_t q0 = 0; q0 < b; q0 += most) {
            const std::size_t lanes = std::min(most, b - q0);
            double sum[most];
            for (std::size_t q = 0; q < lanes; ++q) sum[q] = 0.0;
            for (std::size_t i = begin; i < end; ++i) {
                const double xp = t.X[i * b + p];
                const double* y = t.Y + i * b + q0;
                for (std::size_t q = 0; q < lanes; ++q) sum[q] = sum[q] + xp * y[q];
            }
            for (std::size_t q = 0; q < lanes; ++q) t.g[p * b + q0 + q] = sum[q];
        }
}

template <std::size_t Width>
void rotateRangePlain(const RotateTerms& t, std::size_t begin, std::size_t end) {
    const std::size_t b = Width == 0 ? t.width : Width;
    double local[Width == 0 ? 1 : Width];
    double* y = Width == 0 ? t.row : local;
    for (std::size_t i = begin; i < end; ++i) {
        double* x = t.X + i * b;
        for (std::size_t q = 0; q < b; ++q) y[q] = 0.0;
        for (std::size_t p = 0; p < b; ++p) {
            const double xp = x[p];
            const double* c = t.byRows + p * b;
            for (std::size_t q = 0; q < b; ++q) y[q] = y[q] + xp * c[q];
        }
        for (std::size_t q = 0; q < b; ++q) x[q] = y[q];
    }
}

// Dispatch on the path the kernel's caller read: the wide paths for the usual widths,
// the plain loops otherwise.
template <std::size_t Width>
void productOnPath(simd::Level level, const ProductTerms& t, std::size_t begin, std::size_t end) {
    const std::uint32_t* compact = t.A->rowIndex32;
    if constexpr (Width == 0) {
        if (compact) return productRowsPlain<0>(t, compact, begin, end);
        productRowsPlain<0>(t, t.A->rowIndex, begin, end);
    } else {
#if MEX_SIMD_X86
        if (level == simd::Level::avx512) {
            if (compact) return productRowsAvx512<Width>(t, compact, begin, end);
            return productRowsAvx512<Width>(t, t.A->rowIndex, begin, end);
        }
        if (level == simd::Level::avx2) {
            if (compact) return productRowsAvx2<Width>(t, compact, begin, end);
            return productRowsAvx2<Width>(t, t.A->rowIndex, begin, end);
        }
#endif
        if (compact) return productRowsPlain<Width>(t, compact, begin, end);
        productRowsPlain<Width>(t, t.A->rowIndex, begin, end);
    }
    (void)level;
}

template <std::size_t Width>
void gramOnPath(simd::Level level, const GramTerms& t, std::size_t begin, std::size_t end) {
    if constexpr (Width == 0) {
        gramRowsPlain<0>(t, begin, end);
    } else {
#if MEX_SIMD_X86
        if (level == simd::Level::avx512) return gramRowsAvx512<Width>(t, begin, end);
        if (level == simd::Level::avx2) return gramRowsAvx2<Width>(t, begin, end);
#endif
        gramRowsPlain<Width>(t, begin, end);
    }
    (void)level;
}

template <std::size_t Width>
void rotateOnPath(simd::Level level, const RotateTerms& t, std::size_t begin, std::size_t end) {
    if constexpr (Width == 0) {
        rotateRangePlain<0>(t, begin, end);
    } else {
#if MEX_SIMD_X86
        if (level == simd::Level::avx512) return rotateRangeAvx512<Width>(t, begin, end);
        if (level == simd::Level::avx2) return rotateRangeAvx2<Width>(t, begin, end);
#endif
        rotateRangePlain<Width>(t, begin, end);
    }
    (void)level;
}

// Y = alpha * (A X - shift X) - beta * Z, for blocks of `width` vectors stored row by
// row (row i of X at X + i * width). With alpha = 1, shift = 0, beta = 0 (Z null) it is
// the plain product. Row j of the result is computed by one thread. With gramChunks
// given, each chunk of rows also gets its partial sums of the Gram matrix L' Y (L = X,
// or Y itself with gramOfY), those blockGram takes, right after its product while its
// rows are in cache.
inline void blockProduct(const SparseSymmetric& A, std::size_t width, const double* X, double* Y,
                         double alpha, double shift, double beta, const double* Z, threads::Team& team,
                         double* gramChunks = nullptr, bool gramOfY = false) {
    const std::size_t n = A.n;
    const std::size_t blocks = (n + chunkRows - 1) / chunkRows;
    const bool plain = alpha == 1.0 && shift == 0.0 && Z == nullptr;
    const ProductTerms terms{&A, width, X, Y, alpha, shift, beta, Z, plain};
    const simd::Level level = simd::level();
    const bool band = A.bandCount > 0 && level == simd::Level::avx512 && width <= bandMostWidth;
    (void)band;
    team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
        const std::size_t begin = block * chunkRows, end = std::min(n, begin + chunkRows);
        byWidth(width, [&](auto fixed) {
            constexpr std::size_t Width = decltype(fixed)::value;
#if MEX_SIMD_X86
            // The band's rows through the band (on the 8-lane path), the others by columns.
            if constexpr (Width > 0 && Width <= bandMostWidth) {
                const std::size_t from = std::max(begin, A.bandBegin), to = std::min(end, A.bandEnd);
                if (band && from < to) {
                    productOnPath<Width>(level, terms, begin, from);
                    bandRowsAvx512<Width>(terms, from, to);
                    productOnPath<Width>(level, terms, to, end);
                    return;
                }
            }
#endif
            productOnPath<Width>(level, terms, begin, end);
        });
        if (gramChunks) {
            const GramTerms gram{width, gramOfY ? Y : X, Y, gramChunks + block * width * width};
            byWidth(width, [&](auto fixed) { gramOnPath<decltype(fixed)::value>(level, gram, begin, end); });
        }
    });
}

// G (b x b, column-major) from the chunks' partial Gram sums (row-major b x b each),
// added in chunk order.
inline void addGramChunks(std::size_t blocks, std::size_t b, const double* partial, double* G) {
    for (std::size_t p = 0; p < b; ++p)
        for (std::size_t q = 0; q < b; ++q) {
            double s = 0.0;
            for (std::size_t block = 0; block < blocks; ++block) s = s + partial[block * b * b + p * b + q];
            G[p + q * b] = s;
        }
}

// G = X' Y for two n x b blocks (rows); G is b x b, column-major. Each chunk of rows
// gives its partial sums (rows in order); chunks are added in order.
inline void blockGram(std::size_t n, std::size_t b, const double* X, const double* Y, double* G,
                      const CoreWork& work, threads::Team& team) {
    const std::size_t blocks = (n + chunkRows - 1) / chunkRows;
    CoreBuffer<double> partial(work, blocks * b * b);
    const simd::Level level = simd::level();
    team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
        const std::size_t begin = block * chunkRows, end = std::min(n, begin + chunkRows);
        const GramTerms terms{b, X, Y, partial.data() + block * b * b};
        byWidth(b, [&](auto fixed) { gramOnPath<decltype(fixed)::value>(level, terms, begin, end); });
    });
    addGramChunks(blocks, b, partial.data(), G);
}

// Chunk `block` of the rows of X <- X C in place, C given by rows (byRows) and `row`
// scratch for b numbers.
inline void rotateChunk(std::size_t n, std::size_t b, double* X, const double* byRows, double* row,
                        std::size_t block) {
    const std::size_t begin = block * chunkRows, end = std::min(n, begin + chunkRows);
    const RotateTerms terms{b, X, byRows, row};
    const simd::Level level = simd::level();
    byWidth(b, [&](auto fixed) { rotateOnPath<decltype(fixed)::value>(level, terms, begin, end); });
}

// X <- X C in place: X is n x b (rows), C is b x b (column-major, first copied by rows
// so that the inner loop runs along memory).
inline void rotateRows(std::size_t n, std::size_t b, double* X, const double* C, const CoreWork& work,
                       threads::Team& team) {
    const std::size_t blocks = (n + chunkRows - 1) / chunkRows;
    CoreBuffer<double> byRows(work, b * b), scratch(work, team.size() * b);
    for (std::size_t p = 0; p < b; ++p)
        for (std::size_t q = 0; q < b; ++q) byRows[p * b + q] = C[p + q * b];
    team.forEachBlock(blocks, [&](std::size_t block, unsigned thread) {
        rotateChunk(n, b, X, byRows.data(), scratch.data() + thread * b, block);
    });
}

// ---- orthonormalisation ----

// Makes the n x b block X orthonormal in place (knownGram, when given, is X' X) (its span kept where it is
// well conditioned): columns scaled to unit norm, then X <- X U diag(1/sqrt(mu)) U' from the eigenpairs (mu,
// U) of the scaled Gram matrix. Directions the block has lost (mu below 1e-13 of the largest) come out as
// noise, which a further pass makes orthonormal: they act as fresh start vectors. Zero columns are first
// refilled from the generator.
inline void orthonormalise(std::size_t n, std::size_t b, double* X, SplitMix64& random, const CoreWork& work,
                           threads::Team& team, const double* knownGram = nullptr) {
    if (b == 0) return;
    CoreBuffer<double> G(work, b * b), U(work, b * b), mu(work, b), B(work, b * b), D(work, b);
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 0 && knownGram)  // X' X as blockGram sums it, known from the caller
            std::copy(knownGram, knownGram + b * b, G.data());
        else
            blockGram(n, b, X, X, G.data(), work, team);
        for (std::size_t p = 0; p < b; ++p) {
            if (!(G[p + p * b] > 0.0) || !std::isfinite(G[p + p * b])) {
                for (std::size_t i = 0; i < n; ++i) X[i * b + p] = random.uniform() - 0.5;
                pass = -1;  // the Gram matrix is taken again below
            }
        }
        if (pass < 0) {
            pass = 0;
            blockGram(n, b, X, X, G.data(), work, team);
        }
        for (std::size_t p = 0; p < b; ++p) D[p] = 1.0 / std::sqrt(G[p + p * b]);
        for (std::size_t q = 0; q < b; ++q)
            for (std::size_t p = 0; p < b; ++p) G[p + q * b] = D[p] * G[p + q * b] * D[q];
        jacobiEigen(b, G.data(), U.data(), mu.data(), work);
        // B = D U diag(1/sqrt(mu)) U': the symmetric choice, which moves each column as
        // little as possible (an orthonormal block is left as it is, up to rounding).
        const double floor = mu[0] * 1e-13;
        // A block with condition number below 10 comes out orthonormal to about 1e-14
        // from one pass; a worse one takes another, up to three (a filtered block can
        // still be that ill conditioned after two, and came out of them orthonormal
        // only to about 4e-11).
        const bool conditioned = mu[b - 1] >= 1e-2 * mu[0];
        for (std::size_t q = 0; q < b; ++q) mu[q] = 1.0 / std::sqrt(std::max(mu[q], floor));
        for (std::size_t q = 0; q < b; ++q)
            for (std::size_t p = 0; p < b; ++p) {
                double sum = 0.0;
                for (std::size_t r = 0; r < b; ++r) sum = sum + U[p + r * b] * mu[r] * U[q + r * b];
                B[p + q * b] = D[p] * sum;
            }
        rotateRows(n, b, X, B.data(), work, team);
        if (conditioned) break;
    }
}

// ---- Chebyshev-filtered subspace iteration on one level ----

// The state of the block on one level: X (n x b rows, orthonormal Ritz vectors), AX,
// Ritz values theta (descending) and residual norms. T1 and T2, the filter's other
// two terms, are allocated by the first filter step.
struct Block {
    std::size_t n = 0, b = 0;
    CoreBuffer<double> X, AX, T1, T2;
    std::vector<double> theta, residual;
    std::vector<double> productGram;  // AX' AX as blockGram sums it, set by each Rayleigh-Ritz
    Block(const CoreWork& work, std::size_t n_, std::size_t b_)
        : n(n_), b(b_), X(work, n_ * b_), AX(work, n_ * b_), theta(b_), residual(b_), productGram(b_ * b_) {}
};

// AX = A X for the block, and G (b x b, column-major) = X' AX, or AX' AX with
// gramOfProduct, each chunk's Gram sums taken right after its product (the sums and
// order of blockGram).
inline void productAndGram(const SparseSymmetric& A, Block& s, bool gramOfProduct, double* G,
                           const CoreWork& work, threads::Team& team) {
    const std::size_t chunks = (s.n + chunkRows - 1) / chunkRows;
    CoreBuffer<double> gramChunks(work, chunks * s.b * s.b);
    blockProduct(A, s.b, s.X.data(), s.AX.data(), 1.0, 0.0, 0.0, nullptr, team, gramChunks.data(),
                 gramOfProduct);
    addGramChunks(chunks, s.b, gramChunks.data(), G);
}

// Rayleigh-Ritz of A in the span of the orthonormal block X: AX = A X, then X and AX
// are rotated onto the Ritz vectors, theta and the residuals are set. Each chunk of rows
// takes its Gram sums right after its product, and its rotations and residual sums in
// one visit, while its rows are in cache; every sum has the order of the separate passes.
inline void rayleighRitz(const SparseSymmetric& A, Block& s, const CoreWork& work, threads::Team& team) {
    const std::size_t b = s.b, n = s.n;
    const std::size_t blocks = (n + chunkRows - 1) / chunkRows;
    CoreBuffer<double> H(work, b * b), Z(work, b * b);
    productAndGram(A, s, false, H.data(), work, team);
    for (std::size_t q = 0; q < b; ++q)
        for (std::size_t p = 0; p < q; ++p) {
            const double mean = 0.5 * (H[p + q * b] + H[q + p * b]);
            H[p + q * b] = mean;
            H[q + p * b] = mean;
        }
    jacobiEigen(b, H.data(), Z.data(), s.theta.data(), work);
    // Rotations, then the residual norms' and AX' AX's partial sums (a smoothing step
    // orthonormalises AX next), chunk by chunk.
    CoreBuffer<double> byRows(work, b * b), scratch(work, team.size() * b), partial(work, blocks * b),
        productChunks(work, blocks * b * b);
    for (std::size_t p = 0; p < b; ++p)
        for (std::size_t q = 0; q < b; ++q) byRows[p * b + q] = Z[p + q * b];
    const simd::Level level = simd::level();
    team.forEachBlock(blocks, [&](std::size_t block, unsigned thread) {
        rotateChunk(n, b, s.X.data(), byRows.data(), scratch.data() + thread * b, block);
        rotateChunk(n, b, s.AX.data(), byRows.data(), scratch.data() + thread * b, block);
        const GramTerms gram{b, s.AX.data(), s.AX.data(), productChunks.data() + block * b * b};
        const std::size_t begin = block * chunkRows, last = std::min(n, begin + chunkRows);
        byWidth(b, [&](auto fixed) { gramOnPath<decltype(fixed)::value>(level, gram, begin, last); });
        double* r = partial.data() + block * b;
        for (std::size_t q = 0; q < b; ++q) r[q] = 0.0;
        const std::size_t end = std::min(n, (block + 1) * chunkRows);
        for (std::size_t i = block * chunkRows; i < end; ++i)
            for (std::size_t q = 0; q < b; ++q) {
                const double d = s.AX[i * b + q] - s.theta[q] * s.X[i * b + q];
                r[q] = r[q] + d * d;
            }
    });
    for (std::size_t q = 0; q < b; ++q) {
        double sum = 0.0;
        for (std::size_t block = 0; block < blocks; ++block) sum = sum + partial[block * b + q];
        s.residual[q] = std::sqrt(sum);
    }
    addGramChunks(blocks, b, productChunks.data(), s.productGram.data());
}

// A lower bound of A's spectrum (Gershgorin): min over columns of a_jj - sum |a_ij|,
// each column on one thread, the blocks' minima taken in block order. When rows32 is
// given (A has no such copy), the pass also copies the row indices there as 32-bit
// numbers.
inline double spectrumFloor(const SparseSymmetric& A, threads::Team& team, const CoreWork& work,
                            std::uint32_t* rows32 = nullptr) {
    const std::size_t blocks = (A.n + chunkRows - 1) / chunkRows;
    CoreBuffer<double> lowest(work, blocks);
    auto floors = [&](const auto* row) {
        team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
            double floor = 0.0;
            for (std::size_t j = block * chunkRows; j < std::min(A.n, (block + 1) * chunkRows); ++j) {
                double diagonal = 0.0, off = 0.0;
                for (std::size_t p = A.columnStart[j]; p < A.columnStart[j + 1]; ++p) {
                    if (rows32) rows32[p] = static_cast<std::uint32_t>(row[p]);
                    if (row[p] == j)
                        diagonal = diagonal + A.value[p];
                    else
                        off = off + std::fabs(A.value[p]);
                }
                floor = std::min(floor, diagonal - off);
            }
            lowest[block] = floor;
        });
    };
    if (A.rowIndex32)
        floors(A.rowIndex32);
    else
        floors(A.rowIndex);
    double floor = 0.0;
    for (std::size_t block = 0; block < blocks; ++block) floor = std::min(floor, lowest[block]);
    return floor;
}

// Offsets i - j a band may span (their bitmap: 16 KiB a thread).
constexpr std::size_t bandMostSpan = std::size_t(1) << 17;

// Makes the level's band (see SparseSymmetric) when its entries lie at few offsets
// i - j: at most bandMostOffsets of them, the band holding at most bandFill times the
// stored values, and at least one tile of rows whose offsets all stay inside the matrix.
// One pass over the row indices finds their offsets' range, a second which offsets
// occur (each thread marks its own bitmap; the marks are or'ed), a third writes the
// tiles. Returns whether it made one. The passes read the row indices given, A's own or
// their 32-bit copy (a coarse level has only that).
template <typename Index>
bool makeBandFrom(Level& level, const Index* row, const CoreWork& work, threads::Team& team) {
    SparseSymmetric& A = level.A;
    const std::size_t n = A.n;
    const std::size_t* start = A.columnStart;
    const std::size_t stored = start[n];
    if (n < 4 * bandTile || stored == 0) return false;
    const std::size_t blocks = (n + chunkRows - 1) / chunkRows;
    auto rowsOf = [n](std::size_t block) {
        return std::make_pair(block * chunkRows, std::min(n, (block + 1) * chunkRows));
    };
    CoreBuffer<std::ptrdiff_t> lows(work, blocks), highs(work, blocks);
    team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
        std::ptrdiff_t low = PTRDIFF_MAX, high = PTRDIFF_MIN;
        const auto [first, last] = rowsOf(block);
        for (std::size_t j = first; j < last; ++j) {
            if (start[j] == start[j + 1]) continue;
            low = std::min(low, static_cast<std::ptrdiff_t>(row[start[j]]) - static_cast<std::ptrdiff_t>(j));
            high = std::max(
                high, static_cast<std::ptrdiff_t>(row[start[j + 1] - 1]) - static_cast<std::ptrdiff_t>(j));
        }
        lows[block] = low;
        highs[block] = high;
    });
    std::ptrdiff_t low = PTRDIFF_MAX, high = PTRDIFF_MIN;
    for (std::size_t block = 0; block < blocks; ++block) {
        low = std::min(low, lows[block]);
        high = std::max(high, highs[block]);
    }
    if (low > high || static_cast<std::size_t>(high - low) >= bandMostSpan) return false;
    const std::size_t span = static_cast<std::size_t>(high - low) + 1, words = (span + 63) / 64;
    const unsigned threadCount = team.size();
    CoreBuffer<std::uint64_t> marks(work, threadCount * words);
    for (std::size_t w = 0; w < threadCount * words; ++w) marks[w] = 0;
    team.forEachBlock(blocks, [&](std::size_t block, unsigned thread) {
        std::uint64_t* mark = marks.data() + thread * words;
        const auto [first, last] = rowsOf(block);
        for (std::size_t j = first; j < last; ++j)
            for (std::size_t p = start[j]; p < start[j + 1]; ++p) {
                const std::size_t d = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row[p]) -
                                                               static_cast<std::ptrdiff_t>(j) - low);
                mark[d / 64] |= std::uint64_t(1) << (d % 64);
            }
    });
    std::vector<std::ptrdiff_t> offsets;
    for (std::size_t d = 0; d < span && offsets.size() <= bandMostOffsets; ++d) {
        bool occurs = false;
        for (unsigned thread = 0; thread < threadCount && !occurs; ++thread)
            occurs = (marks[thread * words + d / 64] >> (d % 64)) & 1;
        if (occurs) offsets.push_back(low + static_cast<std::ptrdiff_t>(d));
    }
    const std::size_t count = offsets.size();
    if (count > bandMostOffsets || static_cast<double>(n) * static_cast<double>(count) > bandFill * stored)
        return false;
    // Tiles whose rows j + offset all lie in [0, n).
    const std::size_t begin =
        (static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, -low)) + bandTile - 1) / bandTile * bandTile;
    const std::ptrdiff_t limit = static_cast<std::ptrdiff_t>(n) - std::max<std::ptrdiff_t>(0, high);
    const std::size_t end = limit > 0 ? static_cast<std::size_t>(limit) / bandTile * bandTile : 0;
    if (end <= begin) return false;
    level.bandOffset = CoreBuffer<std::ptrdiff_t>(work, count);
    for (std::size_t o = 0; o < count; ++o) level.bandOffset[o] = offsets[o];
    level.bandValue = CoreBuffer<double>(work, (end - begin) * count);
    const std::ptrdiff_t* offset = level.bandOffset.data();
    double* bandValue = level.bandValue.data();
    const double* value = A.value;
    const std::size_t tiles = (end - begin) / bandTile, tilesPerBlock = chunkRows / bandTile;
    team.forEachBlock((tiles + tilesPerBlock - 1) / tilesPerBlock, [&](std::size_t block, unsigned) {
        for (std::size_t tile = block * tilesPerBlock; tile < std::min(tiles, (block + 1) * tilesPerBlock);
             ++tile)
            for (std::size_t r = 0; r < bandTile; ++r) {
                const std::size_t j = begin + tile * bandTile + r;
                double* out = bandValue + tile * count * bandTile + r;
                std::size_t o = 0;
                for (std::size_t p = start[j]; p < start[j + 1]; ++p) {
                    const std::ptrdiff_t d =
                        static_cast<std::ptrdiff_t>(row[p]) - static_cast<std::ptrdiff_t>(j);
                    while (offset[o] != d) out[bandTile * o++] = 0.0;  // every stored offset is in the list
                    out[bandTile * o++] = value[p];
                }
                while (o < count) out[bandTile * o++] = 0.0;
            }
    });
    A.bandBegin = begin;
    A.bandEnd = end;
    A.bandCount = count;
    A.bandOffset = offset;
    A.bandValue = bandValue;
    return true;
}

inline bool makeBand(Level& level, const CoreWork& work, threads::Team& team) {
    if (level.A.rowIndex32) return makeBandFrom(level, level.A.rowIndex32, work, team);
    return makeBandFrom(level, level.A.rowIndex, work, team);
}

// Frees a coarse level's band once the level is done, before the finer level makes its own.
inline void dropBand(Level& level) {
    level.A.bandCount = 0;
    level.A.bandOffset = nullptr;
    level.A.bandValue = nullptr;
    level.bandOffset = CoreBuffer<std::ptrdiff_t>();
    level.bandValue = CoreBuffer<double>();
}

// The largest of the first k residuals; NaN if any is NaN.
inline double worstOf(const std::vector<double>& residual, std::size_t k) {
    double worst = 0.0;
    for (std::size_t q = 0; q < k; ++q)
        if (!(residual[q] <= worst)) worst = residual[q];
    return worst;
}

// The top of the interval the filter damps. The block's lowest Ritz value, unless the
// wanted ones lie closer together than the target: then target / 2 below the lowest
// wanted value. An eigenvector between there and the wanted values adds at most
// target / 2 of its share to a residual, so it need not be damped, and the wider gap
// lets a filter of far lower degree damp the rest.
inline double filterCut(const Block& s, std::size_t k, double floor, double target) {
    const double lowest = s.theta[s.b - 1];
    const double lowered = s.theta[k - 1] - 0.5 * target;
    return lowered < lowest && lowered > floor ? lowered : lowest;
}

// One filter-and-rotate step: X <- p(A) X with a Chebyshev polynomial of degree m
// that is small on [floor, cut] and 1-scaled at theta[0]; then orthonormalise,
// multiply once and rotate. Costs m products of the block.
inline void filterStep(const SparseSymmetric& A, Block& s, int m, double floor, double cut,
                       SplitMix64& random, const CoreWork& work, threads::Team& team) {
    const std::size_t b = s.b, n = s.n;
    const double e = (cut - floor) / 2.0, c = (cut + floor) / 2.0;
    double top = s.theta[0];
    if (!(top > cut + 1e-12 * std::fabs(cut))) top = cut + std::max(1e-12, 1e-6 * e);
    double sigma = e / (top - c);
    const double sigma1 = sigma;
    if (s.T1.size() == 0) s.T1 = CoreBuffer<double>(work, n * b);
    if (s.T2.size() == 0) s.T2 = CoreBuffer<double>(work, n * b);
    // First step from the known product: T1 = (A X - c X) * sigma1 / e.
    for (std::size_t q = 0; q < n * b; ++q) s.T1[q] = (s.AX[q] - c * s.X[q]) * (sigma1 / e);
    double* previous = s.X.data();
    double* current = s.T1.data();
    double* next = s.T2.data();
    for (int degree = 2; degree <= m; ++degree) {
        const double sigma2 = 1.0 / (2.0 / sigma1 - sigma);
        blockProduct(A, b, current, next, 2.0 * sigma2 / e, c, sigma * sigma2, previous, team);
        sigma = sigma2;
        double* spent = previous;
        previous = current;
        current = next;
        next = spent;
    }
    // The filtered block is in `current`; gather it into X.
    if (current != s.X.data())
        for (std::size_t q = 0; q < n * b; ++q) s.X[q] = current[q];
    orthonormalise(n, b, s.X.data(), random, work, team);
    rayleighRitz(A, s, work, team);
}

// The degree that should bring the worst wanted residual to the target, between
// `least` and `most`.
inline int filterDegree(const Block& s, std::size_t k, double floor, double cut, double reduction, int least,
                        int most) {
    const double e = (cut - floor) / 2.0, c = (cut + floor) / 2.0;
    const double x = (s.theta[k - 1] - c) / e;
    // The filter grows the top Ritz vector's share of every column by up to T_m at
    // theta[0]; past about 1e8 the other columns would drown in rounding.
    const double top = (s.theta[0] - c) / e;
    if (top > 1.0)
        most = std::max(least, std::min(most, static_cast<int>(std::acosh(1e8) / std::acosh(top))));
    if (!(x > 1.0) || !(reduction > 1.0)) return least;
    const double m = std::acosh(reduction) / std::acosh(x);
    if (!(m < most)) return most;
    return std::max(least, static_cast<int>(std::ceil(m)));
}

// ---- coarsening (pixel graphs) ----

// Coarse columns per block of the coarsening's rounds (fixed, so that any thread count
// builds the same level).
constexpr std::size_t coarseBlockColumns = 512;

// Builds the next coarser level from `fine`: aggregates of 2 x 2 grid cells, weights
// w(i) / |w over the aggregate| (uniform where w is 0 over the aggregate), matrix
// P' A P and weights P' w. Each round splits the coarse columns (grid columns for the
// tables) into fixed blocks; each coarse column is built by one thread, its sums in the
// order its fine columns (increasing) and their stored rows come, so the level has the
// same bits at any count. Each thread marks and sums in its own tables over the
// aggregates; a mark is the coarse column and pass, never repeated, so the tables are
// filled once and never cleared.
inline void coarsen(Level& fine, Level& coarse, const CoreWork& work, threads::Team& team) {
    const std::size_t H = fine.rows, W = fine.columns, n = fine.A.n;
    const std::size_t Hc = (H + 1) / 2, Wc = (W + 1) / 2, nc = Hc * Wc;
    coarse.rows = Hc;
    coarse.columns = Wc;
    fine.aggregate = CoreBuffer<std::size_t>(work, n);
    fine.scale = CoreBuffer<double>(work, n);
    coarse.weight = CoreBuffer<double>(work, nc);
    // The pixels of aggregate a = ai + aj * Hc, in increasing order: (2ai + di) + (2aj + dj) * H
    // for dj, then di, in {0, 1}, those inside the grid.
    auto membersOf = [H, W](std::size_t ai, std::size_t aj, std::size_t* pixels) {
        std::size_t count = 0;
        for (std::size_t j = 2 * aj; j < std::min(W, 2 * aj + 2); ++j)
            for (std::size_t i = 2 * ai; i < std::min(H, 2 * ai + 2); ++i) pixels[count++] = i + j * H;
        return count;
    };
    const std::size_t gridBlocks = (Wc + 63) / 64;
    team.forEachBlock(gridBlocks, [&](std::size_t block, unsigned) {
        for (std::size_t aj = block * 64; aj < std::min(Wc, block * 64 + 64); ++aj)
            for (std::size_t ai = 0; ai < Hc; ++ai) {
                std::size_t pixels[4];
                const std::size_t members = membersOf(ai, aj, pixels);
                for (std::size_t m = 0; m < members; ++m) fine.aggregate[pixels[m]] = ai + aj * Hc;
            }
    });
    // The aggregates' weights and the pixels' scales, once the weights are known.
    auto weighAggregates = [&](std::size_t block, unsigned) {
        for (std::size_t aj = block * 64; aj < std::min(Wc, block * 64 + 64); ++aj)
            for (std::size_t ai = 0; ai < Hc; ++ai) {
                const std::size_t a = ai + aj * Hc;
                std::size_t pixels[4];
                const std::size_t members = membersOf(ai, aj, pixels);
                double sum = 0.0;
                for (std::size_t m = 0; m < members; ++m) {
                    const double w = fine.weight[pixels[m]];
                    sum = sum + w * w;
                }
                const double norm = std::sqrt(sum);
                for (std::size_t m = 0; m < members; ++m)
                    fine.scale[pixels[m]] = norm > 0.0 ? fine.weight[pixels[m]] / norm
                                                       : 1.0 / std::sqrt(static_cast<double>(members));
                coarse.weight[a] = norm > 0.0 ? norm : 0.0;
            }
    };
    // Two rounds over the coarse columns: count their rows, then sum into them. A row's
    // entries are added in the order the fine columns and their stored rows come.
    const unsigned threadCount = team.size();
    CoreBuffer<std::size_t> markers(work, threadCount * nc);
    CoreBuffer<double> accumulators(work, threadCount * nc);
    CoreBuffer<unsigned char> ready(work, threadCount);
    for (unsigned t = 0; t < threadCount; ++t) ready[t] = 0;
    auto markerOf = [&](unsigned thread) {
        std::size_t* marker = markers.data() + thread * nc;
        if (!ready[thread]) {
            for (std::size_t a = 0; a < nc; ++a) marker[a] = SIZE_MAX;
            ready[thread] = 1;
        }
        return marker;
    };
    coarse.columnStart = CoreBuffer<std::size_t>(work, nc + 1);
    std::size_t* columnStart = coarse.columnStart.data();
    // Plain pointers for the loops below: through the tasks' captured references the
    // compiler would load each again after every store.
    const std::size_t* fineStart = fine.A.columnStart;
    const std::size_t* fineRow = fine.A.rowIndex;
    const double* fineValue = fine.A.value;
    const double* scale = fine.scale.data();
    const std::size_t* aggregate = fine.aggregate.data();
    // Without weights (the finest level), the counting pass also sums each fine column, in the stored order,
    // for w = |A 1| (0 where not finite), and copies its row indices as 32-bit numbers when there is no
    // such copy yet: so every product on the finest level reads the copy (the same sums for a quarter
    // less memory traffic), from the first one on.
    const bool weigh = fine.weight.size() == 0;
    if (weigh) fine.weight = CoreBuffer<double>(work, n);
    double* fineWeight = fine.weight.data();
    std::uint32_t* rowCopy = nullptr;
    if (weigh && fine.A.rowIndex32 == nullptr && n <= std::numeric_limits<std::uint32_t>::max()) {
        fine.rowIndex32 = CoreBuffer<std::uint32_t>(work, fineStart[n]);
        rowCopy = fine.rowIndex32.data();
    }
    const std::size_t blocks = (nc + coarseBlockColumns - 1) / coarseBlockColumns;
    // Both rounds read the fine level's 32-bit row indices when it has them (a third less
    // to read).
    auto countRows = [&](const auto* fineRow, std::size_t block, unsigned thread) {
        std::size_t* marker = markerOf(thread);
        std::size_t ai = block * coarseBlockColumns % Hc, aj = block * coarseBlockColumns / Hc;
        for (std::size_t b = block * coarseBlockColumns; b < std::min(nc, (block + 1) * coarseBlockColumns);
             ++b) {
            const std::size_t tag = 2 * b;
            std::size_t pixels[4];
            const std::size_t members = membersOf(ai, aj, pixels);
            if (++ai == Hc) ai = 0, ++aj;
            std::size_t count = 0;
            for (std::size_t m = 0; m < members; ++m) {
                const std::size_t j = pixels[m], end = fineStart[j + 1];
                double sum = 0.0;
                for (std::size_t p = fineStart[j]; p < end; ++p) {
                    const std::size_t i = fineRow[p], a = aggregate[i];
                    if (marker[a] != tag) marker[a] = tag, ++count;
                    if (weigh) sum = sum + fineValue[p];
                    if (rowCopy) rowCopy[p] = static_cast<std::uint32_t>(i);
                }
                if (weigh) {
                    const double w = std::fabs(sum);
                    fineWeight[j] = std::isfinite(w) ? w : 0.0;
                }
            }
            columnStart[b + 1] = count;
        }
    };
    const std::uint32_t* fineRow32 = fine.A.rowIndex32;
    team.forEachBlock(blocks, [&](std::size_t block, unsigned thread) {
        if (fineRow32)
            countRows(fineRow32, block, thread);
        else
            countRows(fineRow, block, thread);
    });
    if (rowCopy) fine.A.rowIndex32 = rowCopy;
    team.forEachBlock(gridBlocks, weighAggregates);
    columnStart[0] = 0;
    for (std::size_t b = 0; b < nc; ++b) columnStart[b + 1] += columnStart[b];
    const std::size_t stored = columnStart[nc];
    // The coarse level's row indices as 32-bit numbers alone, when they fit (as they do
    // for any image a host can hold): what its products and its own coarsening read.
    const bool compact = nc <= std::numeric_limits<std::uint32_t>::max();
    if (compact)
        coarse.rowIndex32 = CoreBuffer<std::uint32_t>(work, stored);
    else
        coarse.rowIndex = CoreBuffer<std::size_t>(work, stored);
    coarse.value = CoreBuffer<double>(work, stored);
    double* coarseValue = coarse.value.data();
    // A coarse column's aggregates are gathered in its own stretch of the coarse row
    // indices, then sorted there.
    auto fill = [&](const auto* fineRow, auto* coarseRow, std::size_t block, unsigned thread) {
        std::size_t* marker = markerOf(thread);
        std::size_t ai = block * coarseBlockColumns % Hc, aj = block * coarseBlockColumns / Hc;
        double* accumulator = accumulators.data() + thread * nc;
        for (std::size_t b = block * coarseBlockColumns; b < std::min(nc, (block + 1) * coarseBlockColumns);
             ++b) {
            const std::size_t tag = 2 * b + 1;
            auto* rows = coarseRow + columnStart[b];
            std::size_t count = 0;
            std::size_t pixels[4];
            const std::size_t members = membersOf(ai, aj, pixels);
            if (++ai == Hc) ai = 0, ++aj;
            for (std::size_t m = 0; m < members; ++m) {
                const std::size_t j = pixels[m];
                const double scaleJ = scale[j];
                // Rows come in increasing order, so neighbours often share an aggregate:
                // its sum is carried in a register through such a run (the same additions
                // in the same order) and stored when the aggregate changes.
                std::size_t current = SIZE_MAX;
                double running = 0.0;
                for (std::size_t p = fineStart[j], end = fineStart[j + 1]; p < end; ++p) {
                    const std::size_t i = fineRow[p], a = aggregate[i];
                    const double term = scale[i] * fineValue[p] * scaleJ;
                    if (a != current) {
                        if (current != SIZE_MAX) accumulator[current] = running;
                        current = a;
                        if (marker[a] != tag) {
                            marker[a] = tag;
                            rows[count++] = static_cast<std::remove_reference_t<decltype(*rows)>>(a);
                            running = term;
                            continue;
                        }
                        running = accumulator[a];
                    }
                    running = running + term;
                }
                if (current != SIZE_MAX) accumulator[current] = running;
            }
            std::sort(rows, rows + count);
            double* values = coarseValue + columnStart[b];
            for (std::size_t q = 0; q < count; ++q) values[q] = accumulator[rows[q]];
        }
    };
    fineRow32 = fine.A.rowIndex32;
    std::uint32_t* coarseRow32 = coarse.rowIndex32.data();
    std::size_t* coarseRow = coarse.rowIndex.data();
    team.forEachBlock(blocks, [&](std::size_t block, unsigned thread) {
        if (fineRow32 && compact)
            fill(fineRow32, coarseRow32, block, thread);
        else if (fineRow32)
            fill(fineRow32, coarseRow, block, thread);
        else if (compact)
            fill(fineRow, coarseRow32, block, thread);
        else
            fill(fineRow, coarseRow, block, thread);
    });
    coarse.A.n = nc;
    coarse.A.columnStart = coarse.columnStart.data();
    coarse.A.rowIndex = compact ? nullptr : coarse.rowIndex.data();
    coarse.A.rowIndex32 = compact ? coarse.rowIndex32.data() : nullptr;
    coarse.A.value = coarse.value.data();
}

// The b leading eigenpairs of a small matrix, densely: X (rows), AX, theta, residuals.
inline void solveDensely(const SparseSymmetric& A, Block& s, const CoreWork& work, threads::Team& team) {
    const std::size_t n = A.n, b = s.b;
    CoreBuffer<double> dense(work, n * n), Z(work, n * n);
    std::vector<double> values(n);
    for (std::size_t q = 0; q < n * n; ++q) dense[q] = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t p = A.columnStart[j]; p < A.columnStart[j + 1]; ++p)
            dense[(A.rowIndex32 ? A.rowIndex32[p] : A.rowIndex[p]) + j * n] = A.value[p];
    for (std::size_t q = 0; q < n; ++q)
        for (std::size_t p = 0; p < q; ++p) {
            const double mean = 0.5 * (dense[p + q * n] + dense[q + p * n]);
            dense[p + q * n] = mean;
            dense[q + p * n] = mean;
        }
    jacobiEigen(n, dense.data(), Z.data(), values.data(), work);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t q = 0; q < b; ++q) s.X[i * b + q] = Z[i + q * n];
    rayleighRitz(A, s, work, team);
}

// ---- from level to level, and out ----

// The finer level's start block from the coarser one's: row i of `to` is row
// aggregate(i) of `from` times scale(i) (P y), zero in the columns `from` lacks. Rows in
// blocks on the team.
inline void interpolate(const Level& here, const Block& from, Block& to, threads::Team& team) {
    const std::size_t b = to.b, fromB = from.b, n = to.n;
    const std::size_t* aggregate = here.aggregate.data();
    const double* scale = here.scale.data();
    const double* coarseX = from.X.data();
    double* X = to.X.data();
    team.forEachBlock((n + chunkRows - 1) / chunkRows, [&](std::size_t block, unsigned) {
        for (std::size_t i = block * chunkRows; i < std::min(n, (block + 1) * chunkRows); ++i) {
            const std::size_t a = aggregate[i];
            for (std::size_t q = 0; q < b; ++q)
                X[i * b + q] = q < fromB ? scale[i] * coarseX[a * fromB + q] : 0.0;
        }
    });
}

// V (n x k, column-major): column q is column order[q] of the block, its entry of
// largest magnitude (the first such) made positive. The first largest entry is found
// in blocks of rows, each block's first largest taken in block order; then the
// columns are copied in blocks of rows.
inline void writeVectors(const Block& s, const std::vector<std::size_t>& order, double* V,
                         const CoreWork& work, threads::Team& team) {
    const std::size_t n = s.n, b = s.b, k = order.size();
    const std::size_t blocks = (n + chunkRows - 1) / chunkRows;
    const double* X = s.X.data();
    CoreBuffer<double> magnitudes(work, blocks * k);
    CoreBuffer<std::size_t> positions(work, blocks * k);
    team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
        const std::size_t end = std::min(n, (block + 1) * chunkRows);
        for (std::size_t q = 0; q < k; ++q) {
            std::size_t largest = 0;
            double magnitude = -1.0;
            for (std::size_t i = block * chunkRows; i < end; ++i) {
                const double v = std::fabs(X[i * b + order[q]]);
                if (v > magnitude) magnitude = v, largest = i;
            }
            magnitudes[block * k + q] = magnitude;
            positions[block * k + q] = largest;
        }
    });
    std::vector<double> sign(k);
    for (std::size_t q = 0; q < k; ++q) {
        std::size_t largest = 0;
        double magnitude = -1.0;
        for (std::size_t block = 0; block < blocks; ++block)
            if (magnitudes[block * k + q] > magnitude)
                magnitude = magnitudes[block * k + q], largest = positions[block * k + q];
        sign[q] = X[largest * b + order[q]] < 0.0 ? -1.0 : 1.0;
    }
    team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
        const std::size_t end = std::min(n, (block + 1) * chunkRows);
        for (std::size_t q = 0; q < k; ++q) {
            double* column = V + q * n;
            for (std::size_t i = block * chunkRows; i < end; ++i) column[i] = sign[q] * X[i * b + order[q]];
        }
    });
}

// ---- the whole solve ----

// Smoothing steps: X <- A X (the product is at hand), orthonormalised, multiplied and
// rotated, one product of the block per step. Vectors interpolated from a coarser
// level err mostly in rough directions, which A damps at once: a step or two reach what
// a filter of high degree would. Steps stop at `target`, after `steps`, or once a step
// cuts the worst wanted residual by less than a quarter (what is left is smooth, work
// for the filter). Returns the steps taken; adds the products to *products when given
// (the outcome counts the finest level's only).
inline int smooth(const SparseSymmetric& A, Block& s, std::size_t k, double target, int steps,
                  SplitMix64& random, double* products, const CoreWork& work, threads::Team& team) {
    int taken = 0;
    double worst = worstOf(s.residual, k);
    while (taken < steps && worst > target) {
        std::swap(s.X, s.AX);
        orthonormalise(s.n, s.b, s.X.data(), random, work, team, s.productGram.data());
        rayleighRitz(A, s, work, team);
        if (products) *products += static_cast<double>(s.b);
        ++taken;
        const double now = worstOf(s.residual, k);
        const double ratio = now / worst;
        worst = now;
        // Go on while each step still cuts by a tenth and a few more would reach the target.
        if (!(ratio < 0.9) || (worst > target && std::log(target / worst) / std::log(ratio) > 4.0)) break;
    }
    return taken;
}

// Runs filter steps on one level until the k wanted residuals (relative: the vectors
// are unit) are at most `target`, or `steps` steps were taken. Returns the steps taken;
// adds the products to *products when given. The filter's floor, a pass over A, is found only when a step is
// due.
inline int iterate(Level& level, Block& s, std::size_t k, double target, int steps, int most,
                   SplitMix64& random, double* products, const CoreWork& work, threads::Team& team) {
    SparseSymmetric& A = level.A;
    int taken = 0;
    double floor = 0.0;
    double rate = 0.0;  // the last step's cut of log(worst residual) per degree
    while (taken < steps && worstOf(s.residual, k) > target) {
        if (taken == 0) {
            // Filter steps take many products: they repay a band (on the 8-lane path, for
            // a matrix whose entries lie at few offsets i - j, as a pixel graph's do), or
            // else a 32-bit copy of the row indices (the same sums for a quarter less
            // memory traffic), made in the pass that finds the floor, where the level has
            // none yet.
            const bool banded = A.bandCount > 0 || (simd::level() == simd::Level::avx512 &&
                                                    s.b <= bandMostWidth && makeBand(level, work, team));
            std::uint32_t* compact = nullptr;
            if (!banded && A.rowIndex32 == nullptr && A.n <= std::numeric_limits<std::uint32_t>::max()) {
                level.rowIndex32 = CoreBuffer<std::uint32_t>(work, A.columnStart[A.n]);
                compact = level.rowIndex32.data();
            }
            floor = spectrumFloor(A, team, work, compact);
            if (compact) A.rowIndex32 = compact;
        }
        const double before = worstOf(s.residual, k);
        const double cut = filterCut(s, k, floor, target);
        int m = filterDegree(s, k, floor, cut, 2.0 * before / target, 4, most);
        // The degree above assumes the error lies at the cut; most of it lies below and
        // falls faster. Once a step has shown how fast, the next takes the degree that
        // rate needs, with a margin, when that is less.
        if (rate > 0.0) {
            const double needed = std::ceil(std::log(1.3 * before / target) / (0.9 * rate));
            if (needed < m) m = std::max(4, static_cast<int>(needed));
        }
        filterStep(A, s, m, floor, cut, random, work, team);
        if (products) *products += static_cast<double>(m) * static_cast<double>(s.b);
        ++taken;
        const double after = worstOf(s.residual, k);
        rate = after < before ? std::log(before / after) / m : 0.0;
    }
    return taken;
}

// V (n x k, column-major) and lambda (k, descending) for the k leading eigenpairs of
// A; residual (k) gets each pair's relative residual. Throws nothing of its own: an
// unconverged solve is reported in the outcome, with V and lambda as they stand.
inline Outcome leadingEigenpairs(const SparseSymmetric& A, const Options& options, double* V, double* lambda,
                                 double* residualOut, const CoreWork& work) {
    Outcome outcome;
    const std::size_t n = A.n, k = options.k;
    if (k == 0 || n == 0) {
        outcome.converged = true;
        return outcome;
    }
    const std::size_t b = blockWidth(k, n);
    SplitMix64 random(1);
    const double tolerance = options.tolerance;
    // One team of threads (MEXTOOLBOX_THREADS) for the whole solve, none when the
    // finest products are too small to pay for threads: a solve hands out blocks in
    // hundreds of short rounds, and starting threads for each would cost more than
    // they save.
    const bool large = A.columnStart[n] * b >= (std::size_t(1) << 20);
    threads::Team team(threads::forWork((n + chunkRows - 1) / chunkRows, large), work);

    // Levels: the finest is A; coarser ones while the grid is large enough.
    std::vector<Level> levels(1);
    levels.reserve(64);  // more than any grid has levels: references to a level stay valid
    levels[0].A = A;
    levels[0].rows = options.imageRows;
    levels[0].columns = options.imageColumns;
    const bool multiscale = options.imageRows * options.imageColumns == n && n > denseLimit;
    if (multiscale) {
        // w = |A 1| on the finest level, each column's sum in the stored order (zero where
        // A's column is empty), is summed by the first coarsening in its counting pass.
        outcome.products += 1.0;
        while (levels.back().A.n > std::max(denseLimit, 4 * b) &&
               (levels.back().rows > 1 || levels.back().columns > 1)) {
            levels.emplace_back();
            coarsen(levels[levels.size() - 2], levels.back(), work, team);
        }
    }

    // The coarsest level: dense when small, else from the generator's start block.
    std::size_t level = levels.size() - 1;
    const SparseSymmetric& coarsest = levels[level].A;
    std::vector<Block> blocks;
    blocks.emplace_back(work, coarsest.n, std::min(b, coarsest.n));
    if (coarsest.n <= denseLimit) {
        solveDensely(coarsest, blocks.back(), work, team);
    } else {
        Block& s = blocks.back();
        for (std::size_t q = 0; q < s.n * s.b; ++q) s.X[q] = random.uniform() - 0.5;
        orthonormalise(s.n, s.b, s.X.data(), random, work, team);
        rayleighRitz(coarsest, s, work, team);
        if (level > 0) iterate(levels[level], s, k, tolerance, 50, 40, random, nullptr, work, team);
        dropBand(levels[level]);
    }

    // Finer levels: interpolate, rotate, filter.
    while (level > 0) {
        --level;
        Level& here = levels[level];
        const Block& from = blocks.back();
        Block to(work, here.A.n, b);
        interpolate(here, from, to, team);
        if (from.b < b)  // the coarser level had fewer rows than the block: fill up
            for (std::size_t i = 0; i < to.n; ++i)
                for (std::size_t q = from.b; q < b; ++q) to.X[i * b + q] = random.uniform() - 0.5;
        blocks.clear();
        blocks.push_back(std::move(to));
        Block& s = blocks.back();
        // Interpolated vectors err mostly in rough directions, which one product damps
        // before the block is orthonormalised and rotated.
        productAndGram(here.A, s, true, s.productGram.data(), work, team);
        std::swap(s.X, s.AX);
        orthonormalise(s.n, s.b, s.X.data(), random, work, team, s.productGram.data());
        rayleighRitz(here.A, s, work, team);
        if (level == 0) {
            outcome.products += 2.0 * static_cast<double>(b);
            break;
        }
        // A coarse level prepares the start of the next: smoothed, then filtered if need
        // be, to half the tolerance (the finer level's interpolation error adds to it).
        const double target = 0.5 * tolerance;
        smooth(here.A, s, k, target, 4, random, nullptr, work, team);
        iterate(here, s, k, target, 3, 12, random, nullptr, work, team);
        dropBand(here);
    }

    Block& s = blocks.back();
    if (levels.size() == 1 && n > denseLimit) {  // no coarse start: the generator's block
        for (std::size_t q = 0; q < n * b; ++q) s.X[q] = random.uniform() - 0.5;
        orthonormalise(n, b, s.X.data(), random, work, team);
        rayleighRitz(levels[0].A, s, work, team);
        outcome.products += static_cast<double>(b);
    }

    // The finest level: smoothed (when it starts from a coarser level), then filtered,
    // until the k wanted pairs meet the tolerance. Their residuals are those of the
    // returned vectors: X is orthonormal and AX its product, both rotated alike by the
    // last Rayleigh-Ritz, which differs from a fresh product of the rotated X by
    // rounding alone.
    if (levels.size() > 1)
        outcome.iterations += smooth(levels[0].A, s, k, tolerance, options.maxIterations, random,
                                     &outcome.products, work, team);
    if (n > denseLimit)
        outcome.iterations += iterate(levels[0], s, k, tolerance, options.maxIterations - outcome.iterations,
                                      60, random, &outcome.products, work, team);
    outcome.worstResidual = worstOf(s.residual, k);
    outcome.converged = outcome.worstResidual <= tolerance;

    // Descending order; each vector's entry of largest magnitude (the first such) made
    // positive.
    std::vector<std::size_t> order(k);
    for (std::size_t q = 0; q < k; ++q) order[q] = q;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t c) { return s.theta[a] > s.theta[c]; });
    writeVectors(s, order, V, work, team);
    for (std::size_t q = 0; q < k; ++q) {
        lambda[q] = s.theta[order[q]];
        if (residualOut) residualOut[q] = s.residual[order[q]];
    }
    return outcome;
}

// Bytes of scratch the solve holds at most, for the memory check: the finest level's
// blocks (X, AX and the filter's two, each n x b), its 32-bit row indices, its weights
// and coarsening tables (for each thread MEXTOOLBOX_THREADS asks for), the coarse levels' blocks, and their
// matrices bounded by the finest one's stored values.
inline std::uint64_t workBytes(std::size_t n, std::size_t stored, const Options& options) {
    const std::uint64_t b = blockWidth(options.k, n);
    const std::uint64_t d = sizeof(double);
    std::uint64_t bytes = 4 * n * b * d + 2 * n * (b > 0 ? b : 1) * d / 4;
    // The finest level's band or its 32-bit row indices, and each thread's bitmap of a
    // band's offsets; a pixel graph's finest level has both (its first coarsening makes
    // the row indices' copy, its first filter step the band).
    const bool multiscale = options.imageRows * options.imageColumns == n && n > denseLimit;
    const std::uint64_t rows32 = stored * sizeof(std::uint32_t);
    const std::uint64_t band = static_cast<std::uint64_t>(bandFill * static_cast<double>(stored)) * d +
                               threads::requested() * (bandMostSpan / 8);
    if (n > denseLimit) bytes += multiscale ? rows32 + band : std::max(rows32, band);
    if (multiscale) {
        // Weights, scales and aggregates, and each thread's marks and sums over the
        // first coarse level's aggregates (the coarser levels' are smaller, and freed
        // before them).
        const std::uint64_t aggregates = ((options.imageRows + 1) / 2) * ((options.imageColumns + 1) / 2);
        bytes +=
            n * (2 * d + sizeof(std::size_t)) + threads::requested() * aggregates * (sizeof(std::size_t) + d);
        // Coarse levels: each at most a quarter of the rows before it, and at most the
        // finest level's stored values in all (aggregation only merges entries), with
        // 32-bit row indices.
        bytes += (4 * n * b) * d / 3 + stored / 2 * (d + sizeof(std::uint32_t));
    }
    if (n <= denseLimit) bytes += 3 * n * n * d;
    return bytes;
}

}  // namespace spectral
