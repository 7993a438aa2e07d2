// spectralEmbedding's block kernels alone, without a host: the product, the Gram
// matrix and the in-place rotation give the bits of plain loops (sums in the stated
// order) at every width, those the kernels unroll and the general one alike, on every
// vector path, with either form of row indices and at several thread counts; the
// symmetry scan finds what a dense check finds.
#include "environment.h"
#include "sameBits.h"
#include "eigenCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A symmetric band matrix stored by columns, of n rows, with values from the generator;
// more rows than one chunk, so that the sums over rows take several chunks. Some pairs
// off the diagonal are not stored, so that rows differ in length and a band made of
// the matrix holds zeros between stored entries.
struct Band {
    std::vector<std::size_t> start, row;
    std::vector<std::uint32_t> row32;
    std::vector<double> value;
    spectral::SparseSymmetric A;
    explicit Band(std::size_t n) {
        SplitMix64 random(5);
        std::vector<double> dense(7 * n);  // (i, j) for |i - j| <= 3 at j * 7 + (i - j + 3)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = j; i < n && i <= j + 3; ++i) {
                const double v = random.uniform() - 0.5;
                dense[j * 7 + (i - j + 3)] = v;
                dense[i * 7 + (j - i + 3)] = v;
            }
        start.push_back(0);
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t i = j >= 3 ? j - 3 : 0; i < n && i <= j + 3; ++i) {
                if (i != j && (std::min(i, j) * 31 + std::max(i, j)) % 5 == 0) continue;
                row.push_back(i);
                value.push_back(dense[j * 7 + (i + 3 - j)]);
            }
            start.push_back(row.size());
        }
        row32.assign(row.begin(), row.end());
        A.n = n;
        A.columnStart = start.data();
        A.rowIndex = row.data();
        A.value = value.data();
    }
};

// The vector paths this processor runs (MEXTOOLBOX_SIMD), each forced in turn.
std::vector<const char*> offeredPaths() {
    std::vector<const char*> paths{"plain"};
    if (simd::processorLevel() >= simd::Level::avx2) paths.push_back("avx2");
    if (simd::processorLevel() >= simd::Level::avx512) paths.push_back("avx512");
    return paths;
}

class SimdPath {
public:
    explicit SimdPath(const char* path) { setenv("MEXTOOLBOX_SIMD", path, 1); }
    ~SimdPath() { unsetenv("MEXTOOLBOX_SIMD"); }
    SimdPath(const SimdPath&) = delete;
    SimdPath& operator=(const SimdPath&) = delete;
};

std::vector<double> randomBlock(std::size_t count, std::uint64_t seed) {
    SplitMix64 random(seed);
    std::vector<double> block(count);
    for (double& v : block) v = random.uniform() - 0.5;
    return block;
}

TEST(SpectralCore, BlockKernelsGiveThePlainLoopsBits) {
    const std::size_t n = 2 * spectral::chunkRows + 77;
    const Band band(n);
    const CoreWork work = plainCoreWork();
    for (std::size_t b : {1, 3, 6, 7, 10, 12, 16, 17}) {
        SCOPED_TRACE(b);
        const std::vector<double> X = randomBlock(n * b, 11), Z = randomBlock(n * b, 12),
                                  C = randomBlock(b * b, 13);
        const double alpha = 0.75, shift = 0.125, beta = 0.375;
        // Plain loops: each row's sum over its column in the stored order; Gram sums over
        // chunks of rows, added in chunk order; rotation sums over p in order.
        std::vector<double> product(n * b), filtered(n * b), gram(b * b, 0.0), rotated(n * b);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t c = 0; c < b; ++c) {
                double sum = 0.0;
                for (std::size_t p = band.start[j]; p < band.start[j + 1]; ++p)
                    sum = sum + band.value[p] * X[band.row[p] * b + c];
                product[j * b + c] = sum;
                filtered[j * b + c] = alpha * (sum - shift * X[j * b + c]) - beta * Z[j * b + c];
            }
        for (std::size_t p = 0; p < b; ++p)
            for (std::size_t q = 0; q < b; ++q) {
                double total = 0.0;
                for (std::size_t chunk = 0; chunk * spectral::chunkRows < n; ++chunk) {
                    double part = 0.0;
                    for (std::size_t i = chunk * spectral::chunkRows;
                         i < n && i < (chunk + 1) * spectral::chunkRows; ++i)
                        part = part + X[i * b + p] * Z[i * b + q];
                    total = total + part;
                }
                gram[p + q * b] = total;
            }
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t q = 0; q < b; ++q) {
                double sum = 0.0;
                for (std::size_t p = 0; p < b; ++p) sum = sum + X[i * b + p] * C[p + q * b];
                rotated[i * b + q] = sum;
            }
        // Each vector path, thread count and form of the matrix: the host's row indices,
        // the 32-bit copy the solve makes, or the band it makes (read on the 8-lane path;
        // its first and last rows, whose offsets reach outside the matrix, by columns).
        enum Form { host, compact, banded };
        for (const char* path : offeredPaths())
            for (const char* count : {"1", "3"})
                for (const Form form : {host, compact, banded}) {
                    SCOPED_TRACE(std::string(path) + " path, threads " + count +
                                 (form == compact  ? ", 32-bit rows"
                                  : form == banded ? ", band"
                                                   : ""));
                    const SimdPath forced(path);
                    ThreadCount threads(count);
                    threads::Team team(threads::forWork((n + spectral::chunkRows - 1) / spectral::chunkRows),
                                       work);
                    spectral::Level level;
                    level.A = band.A;
                    if (form == compact) level.A.rowIndex32 = band.row32.data();
                    if (form == banded) {
                        ASSERT_TRUE(spectral::makeBand(level, work, team));
                        EXPECT_EQ(level.A.bandCount, 7u);
                        EXPECT_EQ(level.A.bandBegin, 8u);
                        EXPECT_EQ(level.A.bandEnd, (n - 3) / 8 * 8);
                    }
                    const spectral::SparseSymmetric& A = level.A;
                    std::vector<double> Y(n * b), F(n * b), G(b * b), R = X;
                    spectral::blockProduct(A, b, X.data(), Y.data(), 1.0, 0.0, 0.0, nullptr, team);
                    spectral::blockProduct(A, b, X.data(), F.data(), alpha, shift, beta, Z.data(), team);
                    spectral::blockGram(n, b, X.data(), Z.data(), G.data(), work, team);
                    spectral::rotateRows(n, b, R.data(), C.data(), work, team);
                    EXPECT_TRUE(sameBits(product, Y)) << "product";
                    EXPECT_TRUE(sameBits(filtered, F)) << "filter step's product";
                    EXPECT_TRUE(sameBits(gram, G)) << "Gram matrix";
                    EXPECT_TRUE(sameBits(rotated, R)) << "rotation";
                }
    }
}

// A small matrix by its dense entries and which of them are stored, given to the scan
// in the host's layout (columns, rows increasing). The scan runs at 1, 2, 3 and 8
// threads, in blocks of one column, of three and of all, so that partners lie in other
// blocks: every run must give the same verdict (returned).
spectral::Stored scanned(std::size_t n, const std::vector<double>& dense, const std::vector<bool>& stored,
                         std::vector<std::size_t> blockSizes = {spectral::chunkRows, 1, 3}) {
    std::vector<std::size_t> start(1, 0), row;
    std::vector<double> value;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < n; ++i)
            if (stored[i + j * n]) row.push_back(i), value.push_back(dense[i + j * n]);
        start.push_back(row.size());
    }
    spectral::SparseSymmetric A;
    A.n = n;
    A.columnStart = start.data();
    A.rowIndex = row.data();
    A.value = value.data();
    const CoreWork work = plainCoreWork();
    spectral::Stored first = spectral::Stored::symmetric;
    bool any = false;
    for (unsigned count : {1u, 2u, 3u, 8u})
        for (std::size_t blockColumns : blockSizes) {
            threads::Team team(count, work);
            const spectral::Stored found = spectral::scanSymmetric(A, team, work, blockColumns);
            if (!any) first = found, any = true;
            EXPECT_EQ(found, first) << count << " threads, blocks of " << blockColumns;
        }
    return first;
}

// What the scan should find, from the dense entries: a stored (i, j) without a stored
// (j, i) of the same bits makes it not symmetric, whatever the values; otherwise a NaN
// or Inf makes it not finite.
spectral::Stored expected(std::size_t n, const std::vector<double>& dense, const std::vector<bool>& stored) {
    bool finite = true;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t here = i + j * n, mirror = j + i * n;
            if (stored[here] != stored[mirror] ||
                (stored[here] && bitsOf(dense[here]) != bitsOf(dense[mirror])))
                return spectral::Stored::notSymmetric;
            if (stored[here] && !std::isfinite(dense[here])) finite = false;
        }
    return finite ? spectral::Stored::symmetric : spectral::Stored::notFinite;
}

TEST(SpectralCore, SymmetryScanFindsEveryUnmatchedEntry) {
    // A random symmetric pattern with an empty column (3) and entries in the first
    // column's last row; then every entry in turn added or dropped, and every stored
    // one changed by one unit in the last place, NaN, Inf or a zero of the other sign.
    const std::size_t n = 8;
    SplitMix64 random(7);
    std::vector<double> dense(n * n, 0.0);
    std::vector<bool> stored(n * n, false);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j; i < n; ++i)
            if (i != 3 && j != 3 && (random.uniform() < 0.5 || (i == n - 1 && j == 0))) {
                const double v = random.uniform() - 0.5;
                dense[i + j * n] = dense[j + i * n] = v;
                stored[i + j * n] = stored[j + i * n] = true;
            }
    dense[5 + 6 * n] = dense[6 + 5 * n] = 0.0;
    ASSERT_EQ(scanned(n, dense, stored), spectral::Stored::symmetric);
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    std::size_t notSymmetric = 0, notFinite = 0;
    for (std::size_t at = 0; at < n * n; ++at) {
        SCOPED_TRACE(at);
        std::vector<bool> toggled = stored;
        toggled[at] = !toggled[at];
        EXPECT_EQ(scanned(n, dense, toggled), expected(n, dense, toggled));
        if (!stored[at]) continue;
        for (double changed :
             {std::nextafter(dense[at], 1.0), nan, inf, dense[at] == 0.0 ? -0.0 : dense[at]}) {
            std::vector<double> one = dense;
            one[at] = changed;
            const spectral::Stored want = expected(n, one, stored);
            EXPECT_EQ(scanned(n, one, stored), want);
            notSymmetric += want == spectral::Stored::notSymmetric;
            notFinite += want == spectral::Stored::notFinite;
            // The same change on both sides of the diagonal.
            one[at % n * n + at / n] = changed;
            EXPECT_EQ(scanned(n, one, stored), expected(n, one, stored));
        }
    }
    // The cases above reach both refusals.
    EXPECT_GT(notSymmetric, 0u);
    EXPECT_GT(notFinite, 0u);
}

TEST(SpectralCore, SymmetryScanFindsFaultsAtBlockBoundaries) {
    // A symmetric band of half-width 7 with holes, scanned in blocks of 1 column
    // (partners more than four blocks back are found by bisection), 3, 5 and all. In
    // each column that starts a block of 3 or 5, every place of the band above the
    // diagonal (its partner lies in an earlier block) and its mirror below is in turn
    // added or dropped, or its value moved by one unit in the last place: a stored
    // entry that comes between a cursor and the partner it waits for, a partner
    // missing or different, an entry left without one.
    const std::size_t n = 24, half = 7;
    SplitMix64 random(9);
    std::vector<double> dense(n * n, 0.0);
    std::vector<bool> stored(n * n, false);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j; i < n && i <= j + half; ++i)
            if (i == j || random.uniform() < 0.7) {
                const double v = random.uniform() - 0.5;
                dense[i + j * n] = dense[j + i * n] = v;
                stored[i + j * n] = stored[j + i * n] = true;
            }
    const std::vector<std::size_t> blockSizes{1, 3, 5, spectral::chunkRows};
    ASSERT_EQ(scanned(n, dense, stored, blockSizes), spectral::Stored::symmetric);
    for (std::size_t j = 3; j < n; ++j) {
        if (j % 3 != 0 && j % 5 != 0) continue;
        for (std::size_t i = j - std::min(j, half); i < j; ++i)
            for (const std::size_t at : {i + j * n, j + i * n}) {
                SCOPED_TRACE(std::to_string(at % n) + ", " + std::to_string(at / n));
                std::vector<bool> toggled = stored;
                toggled[at] = !toggled[at];
                EXPECT_EQ(scanned(n, dense, toggled, blockSizes), expected(n, dense, toggled));
                if (!stored[at]) continue;
                std::vector<double> moved = dense;
                moved[at] = std::nextafter(moved[at], 1.0);
                EXPECT_EQ(scanned(n, moved, stored, blockSizes), spectral::Stored::notSymmetric);
            }
    }
}

}  // namespace

namespace {

// A pixel graph's stand-in on an H x W grid (both odd, so aggregates at the edges have
// one or two pixels): pixels within grid distance 2 linked by symmetric random weights,
// some negative, and the pixels of one aggregate and one lone pixel left without links
// (their weights are 0: uniform scales).
struct Grid {
    std::size_t H, W;
    std::vector<std::size_t> start, row;
    std::vector<double> value;
    spectral::SparseSymmetric A;
    Grid(std::size_t H_, std::size_t W_) : H(H_), W(W_) {
        const std::size_t n = H * W;
        auto isolated = [&](std::size_t i, std::size_t j) {
            return (i / 2 == 3 && j / 2 == 5) || (i == H - 1 && j == W - 1);
        };
        auto weight = [](std::size_t a, std::size_t b) {
            SplitMix64 random(std::min(a, b) * 1000003 + std::max(a, b));
            return random.uniform() - 0.3;
        };
        start.push_back(0);
        for (std::size_t j = 0; j < W; ++j)
            for (std::size_t i = 0; i < H; ++i) {
                for (std::size_t c = j >= 2 ? j - 2 : 0; c < W && c <= j + 2; ++c)
                    for (std::size_t r = i >= 2 ? i - 2 : 0; r < H && r <= i + 2; ++r)
                        if (!isolated(i, j) && !isolated(r, c)) {
                            row.push_back(r + c * H);
                            value.push_back(weight(r + c * H, i + j * H));
                        }
                start.push_back(row.size());
            }
        A.n = n;
        A.columnStart = start.data();
        A.rowIndex = row.data();
        A.value = value.data();
    }
};

}  // namespace

TEST(SpectralCore, CoarseningGivesThePlainLoopsBitsAtAnyThreadCount) {
    const Grid grid(75, 61);  // 38 x 31 aggregates: three blocks of coarse columns
    const std::size_t H = grid.H, W = grid.W, n = H * W, Hc = (H + 1) / 2, nc = Hc * ((W + 1) / 2);
    const spectral::SparseSymmetric& A = grid.A;
    // Plain loops: w = |A 1|; an aggregate's weight the root of its pixels' w^2 added in
    // pixel order; P' A P column by column, each entry's terms s(i) a_ij s(j) in the order
    // of the fine columns and their rows, the first term standing alone.
    std::vector<double> w(n), coarseWeight(nc, 0.0), scale(n);
    std::vector<std::size_t> aggregate(n), members(nc, 0);
    for (std::size_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (std::size_t p = A.columnStart[j]; p < A.columnStart[j + 1]; ++p) sum = sum + A.value[p];
        w[j] = std::fabs(sum);
    }
    for (std::size_t pixel = 0; pixel < n; ++pixel) {
        aggregate[pixel] = pixel % H / 2 + pixel / H / 2 * Hc;
        coarseWeight[aggregate[pixel]] = coarseWeight[aggregate[pixel]] + w[pixel] * w[pixel];
        members[aggregate[pixel]] += 1;
    }
    for (double& v : coarseWeight) v = std::sqrt(v);
    for (std::size_t pixel = 0; pixel < n; ++pixel) {
        const double norm = coarseWeight[aggregate[pixel]];
        scale[pixel] =
            norm > 0.0 ? w[pixel] / norm : 1.0 / std::sqrt(static_cast<double>(members[aggregate[pixel]]));
    }
    std::vector<std::size_t> coarseStart(1, 0), coarseRow;
    std::vector<double> coarseValue;
    for (std::size_t b = 0; b < nc; ++b) {
        std::vector<std::size_t> rows;
        std::vector<double> sums(nc);
        std::vector<bool> seen(nc, false);
        for (std::size_t j = 0; j < n; ++j) {
            if (aggregate[j] != b) continue;
            for (std::size_t p = A.columnStart[j]; p < A.columnStart[j + 1]; ++p) {
                const std::size_t a = aggregate[A.rowIndex[p]];
                const double term = scale[A.rowIndex[p]] * A.value[p] * scale[j];
                sums[a] = seen[a] ? sums[a] + term : term;
                if (!seen[a]) rows.push_back(a), seen[a] = true;
            }
        }
        std::sort(rows.begin(), rows.end());
        for (std::size_t a : rows) coarseRow.push_back(a), coarseValue.push_back(sums[a]);
        coarseStart.push_back(coarseRow.size());
    }
    ASSERT_GT(std::count(coarseWeight.begin(), coarseWeight.end(), 0.0), 0);

    const CoreWork work = plainCoreWork();
    auto copy = [](const auto* data, std::size_t count) {
        return std::vector<std::remove_const_t<std::remove_reference_t<decltype(*data)>>>(data, data + count);
    };
    // With the weights given (as a coarser level has them) and without (the finest
    // level's: the counting pass sums them, and copies the row indices as 32-bit numbers
    // unless a copy is given); with and without that copy, which the sums then read.
    const std::vector<std::uint32_t> rows32(A.rowIndex, A.rowIndex + A.columnStart[n]);
    for (unsigned count : {1u, 2u, 3u, 8u})
        for (const bool given : {true, false})
            for (const bool compact : {true, false}) {
                SCOPED_TRACE(std::to_string(count) + " threads" + (given ? ", weights given" : "") +
                             (compact ? ", 32-bit rows given" : ""));
                threads::Team team(count, work);
                spectral::Level fine, coarse;
                fine.A = A;
                if (compact) fine.A.rowIndex32 = rows32.data();
                fine.rows = H;
                fine.columns = W;
                if (given) {
                    fine.weight = CoreBuffer<double>(work, n);
                    std::copy(w.begin(), w.end(), fine.weight.data());
                }
                spectral::coarsen(fine, coarse, work, team);
                if (compact)
                    EXPECT_EQ(fine.A.rowIndex32, rows32.data());
                else if (!given)
                    EXPECT_EQ(rows32, copy(fine.A.rowIndex32, rows32.size()))
                        << "the fine level's 32-bit rows";
                else
                    EXPECT_EQ(fine.A.rowIndex32, nullptr);
                ASSERT_EQ(coarse.A.n, nc);
                EXPECT_TRUE(sameBits(w, copy(fine.weight.data(), n))) << "weights";
                EXPECT_EQ(aggregate, copy(fine.aggregate.data(), n));
                EXPECT_TRUE(sameBits(scale, copy(fine.scale.data(), n))) << "scales";
                EXPECT_TRUE(sameBits(coarseWeight, copy(coarse.weight.data(), nc))) << "coarse weights";
                EXPECT_EQ(coarseStart, copy(coarse.A.columnStart, nc + 1));
                const std::size_t stored = coarseStart.back();
                EXPECT_EQ(coarse.A.rowIndex, nullptr) << "the coarse level keeps its 32-bit rows alone";
                EXPECT_EQ(std::vector<std::uint32_t>(coarseRow.begin(), coarseRow.end()),
                          copy(coarse.A.rowIndex32, stored));
                EXPECT_TRUE(sameBits(coarseValue, copy(coarse.A.value, stored))) << "coarse values";
            }
}
