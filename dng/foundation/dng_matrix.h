/*
 * Fixed-capacity dense matrices and vectors for colour arithmetic. Every object keeps a 4 x 4
 * array (or 4 entries) inline and records how many rows, columns or entries are in use, so the
 * defaulted copies are plain value copies with no heap. The 3 x 3 and 3-entry subclasses only fix
 * those counts at construction. The arithmetic is done by free functions, and the inline operators
 * at the end just forward to them. Adjugate3by3 is a template, so it works on any type indexable
 * as m[row][column].
 */
#pragma once
// Small dense matrices and vectors (at most 4 x 4) for colour arithmetic.
#include <cstdint>

class dng_matrix {
  public:
    static constexpr uint32_t kMaxColorPlanes = 4;

    dng_matrix() = default;
    dng_matrix(uint32_t rows, uint32_t cols);
    dng_matrix(const dng_matrix&) = default;
    dng_matrix& operator=(const dng_matrix&) = default;
    virtual ~dng_matrix() = default;

    uint32_t Rows() const { return fRows; }
    uint32_t Cols() const { return fCols; }
    // A matrix with either dimension zero is empty, so 0 x 3 and 3 x 0 both count.
    bool IsEmpty() const { return fRows == 0 || fCols == 0; }
    bool NotEmpty() const { return !IsEmpty(); }

    // Returns a row of the fixed 4-column storage. Neither row nor the column a caller then uses
    // is checked against Rows() or Cols(), so callers must stay inside them.
    double* operator[](uint32_t row) { return fData[row]; }
    const double* operator[](uint32_t row) const { return fData[row]; }

    void Clear();
    void SetIdentity(uint32_t count);
    bool operator==(const dng_matrix& other) const;

    void Scale(double factor);
    // Rounds every entry to a multiple of 1 / factor.
    void Round(double factor);

  protected:
    uint32_t fRows = 0;
    uint32_t fCols = 0;
    // Storage is always 4 x 4 whatever the logical size. Only the top-left fRows x fCols entries
    // carry meaning.
    double fData[kMaxColorPlanes][kMaxColorPlanes] = {};
};

class dng_matrix_3by3 : public dng_matrix {
  public:
    dng_matrix_3by3() : dng_matrix(3, 3) {}
    dng_matrix_3by3(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
                    double a21, double a22);
    explicit dng_matrix_3by3(const dng_matrix& m);
};

class dng_vector {
  public:
    dng_vector() = default;
    explicit dng_vector(uint32_t count);
    dng_vector(const dng_vector&) = default;
    dng_vector& operator=(const dng_vector&) = default;
    virtual ~dng_vector() = default;

    uint32_t Count() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }
    bool NotEmpty() const { return !IsEmpty(); }

    double& operator[](uint32_t index) { return fData[index]; }
    const double& operator[](uint32_t index) const { return fData[index]; }

    // Only the count is reset; the stored values stay in fData.
    void Clear() { fCount = 0; }
    void SetIdentity(uint32_t count);
    bool operator==(const dng_vector& other) const;

    double MaxEntry() const;
    double MinEntry() const;
    void Scale(double factor);
    void Round(double factor);

    dng_matrix AsDiagonal() const;
    dng_matrix AsColumn() const;

  protected:
    uint32_t fCount = 0;
    double fData[dng_matrix::kMaxColorPlanes] = {};
};

class dng_vector_3 : public dng_vector {
  public:
    dng_vector_3() : dng_vector(3) {}
    dng_vector_3(double a0, double a1, double a2);
    explicit dng_vector_3(const dng_vector& v);
};

dng_matrix MatrixMultiply(const dng_matrix& a, const dng_matrix& b);
dng_vector MatrixVectorMultiply(const dng_matrix& a, const dng_vector& v);
dng_matrix MatrixScale(double scale, const dng_matrix& a);
dng_matrix MatrixAdd(const dng_matrix& a, const dng_matrix& b);
dng_matrix Transpose(const dng_matrix& a);
// Non-square matrices give the least-squares pseudo-inverse.
dng_matrix Invert(const dng_matrix& a);
dng_matrix InvertWithHint(const dng_matrix& a, const dng_matrix& hint);

// Fills `adjugate` with the adjugate of the 3 x 3 matrix `m` (any m[row][column] of numbers)
// and returns its determinant: the inverse is the adjugate over the determinant, which each
// caller tests against its own limit. Double precision throughout, whatever m holds, keeps
// the cofactors of near-singular matrices meaningful.
template <class Matrix> double Adjugate3by3(const Matrix& m, double adjugate[3][3]) {
    // Each entry is converted to double before any product is formed.
    auto at = [&](int r, int c) { return double(m[r][c]); };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cyclic choice of the other two rows and columns gives each 2 x 2 minor the
            // cofactor's sign by itself, so no (-1)^(r+c) factor is needed. For r = 0, c = 1, rows
            // 1 and 2 and columns 2 and 0 give m12*m20 - m10*m22, which is the negated minor.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            // The result is stored transposed at [c][r], because the adjugate is the transpose of
            // the cofactor matrix.
            adjugate[c][r] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
        }
    // Expands along row 0: m[0][j] times cofactor C0j, which sits at adjugate[j][0]. The identity
    // matrix gives adjugate = identity and determinant 1.
    return at(0, 0) * adjugate[0][0] + at(0, 1) * adjugate[1][0] + at(0, 2) * adjugate[2][0];
}

// These operators just forward to the named functions above; scalar scaling exists only with the
// scalar on the left.
inline dng_matrix operator*(const dng_matrix& a, const dng_matrix& b) { return MatrixMultiply(a, b); }
inline dng_vector operator*(const dng_matrix& a, const dng_vector& v) { return MatrixVectorMultiply(a, v); }
inline dng_matrix operator*(double s, const dng_matrix& a) { return MatrixScale(s, a); }
inline dng_matrix operator+(const dng_matrix& a, const dng_matrix& b) { return MatrixAdd(a, b); }
