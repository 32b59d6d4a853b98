// Tagged value: kinds, copy and share semantics, containers and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Variant.h"

// These aliases must name exactly the types that the value stores, because Get<T> and GetP<T>
// match on the stored type and do not convert.
typedef std::vector<CVariant> Array;
typedef std::map<std::string, CVariant> Dict;
typedef boost::shared_array<unsigned char> Bytes;

// An unsigned char prints as a character, so 65 gives "A". Floats carry 9 significant digits and
// doubles 17, which is why 0.1 shows its rounding error while 1.5 stays short. A std::string keeps
// an embedded zero byte, and containers give only a fixed marker text.
TEST(Variant, ConstructorsSetKinds) {
  struct Row {
    CVariant value;
    int kind;
    std::string text;
  } rows[] = {
      {CVariant(), VariantType_Empty, ""},
      {CVariant("abc"), VariantType_String, "abc"},
      {CVariant(std::string("a\0b", 3)), VariantType_String, std::string("a\0b", 3)},
      {CVariant(static_cast<unsigned char>(65)), VariantType_UInt8, "A"},
      {CVariant(static_cast<short>(-2)), VariantType_Int16, "-2"},
      {CVariant(-7), VariantType_Int32, "-7"},
      {CVariant(-9000000000LL), VariantType_Int64, "-9000000000"},
      {CVariant(0.1f), VariantType_Float, "0.100000001"},
      {CVariant(1.5f), VariantType_Float, "1.5"},
      {CVariant(0.1), VariantType_Double, "0.10000000000000001"},
      {CVariant(1234.5), VariantType_Double, "1234.5"},
      {CVariant(1e20), VariantType_Double, "1e+20"},
      {CVariant(std::numeric_limits<double>::infinity()), VariantType_Double, "inf"},
      {CVariant(-std::numeric_limits<float>::infinity()), VariantType_Float, "-inf"},
      {CVariant(std::nan("")), VariantType_Double, "nan"},
      {CVariant(true), VariantType_Bool, "1"},
      {CVariant(false), VariantType_Bool, "0"},
      {CVariant(Array{CVariant(1)}), VariantType_Array, "TYPE_ARRAY"},
      {CVariant(Dict{{"k", CVariant(1)}}), VariantType_Dict, "TYPE_DICT"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.kind, r.value.m_vType) << r.text;
    EXPECT_EQ(r.text, r.value.ToString()) << r.kind;
  }
  EXPECT_EQ(0, CVariant().m_nBufLen);
  // The cast selects the const char* constructor, which takes a null pointer and reads back as
  // empty text.
  EXPECT_EQ("", CVariant(static_cast<const char*>(nullptr)).ToString());
}

TEST(Variant, ToIntOfIntegerKinds) {
  EXPECT_EQ(65, CVariant(static_cast<unsigned char>(65)).ToInt());
  // 200 has its top bit set, so it would read as -56 if the byte were treated as signed.
  EXPECT_EQ(200, CVariant(static_cast<unsigned char>(200)).ToInt());
  EXPECT_EQ(-2, CVariant(static_cast<short>(-2)).ToInt());
  EXPECT_EQ(-5, CVariant(-5).ToInt());
  // The smallest 64-bit value shows that nothing on the way out narrows to int.
  EXPECT_EQ(std::numeric_limits<long long>::min(), CVariant(std::numeric_limits<long long>::min()).ToInt());
  EXPECT_EQ(1, CVariant(true).ToInt());
  EXPECT_EQ(0, CVariant(false).ToInt());
}

TEST(Variant, DateReadsAsDouble) {
  // The kind is set by hand over a stored double: kind and storage are separate, and a date uses
  // the double's storage and text.
  CVariant date(12.5);
  date.m_vType = VariantType_Date;
  EXPECT_EQ("12.5", date.ToString());
  EXPECT_DOUBLE_EQ(12.5, date.Get<double>());
}

TEST(Variant, GetChecksStorageTypeNotKind) {
  CVariant v(7LL);
  // A mismatch throws from Get<T> but gives a null pointer from GetP<T>, even when the number
  // would fit the type asked for.
  EXPECT_THROW(v.Get<int>(), boost::bad_any_cast);
  EXPECT_EQ(nullptr, v.GetP<int>());
  EXPECT_EQ(7LL, v.Get<long long>());
  // Get without a type yields text only for a string; for other content, such as this integer, it
  // is empty and does not throw.
  EXPECT_EQ("", v.Get());
  EXPECT_EQ("text", CVariant("text").Get());
  // A cleared value still yields its old value through Get<T>.
  CVariant b(true);
  b.Clear();
  // Clear shows in the kind, so code has to check m_vType before it trusts what Get<T> returns.
  EXPECT_EQ(VariantType_Empty, b.m_vType);
  EXPECT_TRUE(b.Get<bool>());
  EXPECT_EQ("", b.ToString());
}

TEST(Variant, DictionaryAdd) {
  CVariant d;
  // Adding an empty value does nothing, so it does not even turn the empty variant into a
  // dictionary. The first real value does that.
  d.Add("a", CVariant());
  EXPECT_EQ(VariantType_Empty, d.m_vType);
  d.Add("a", CVariant(1));
  d.Add("a", CVariant(2));
  d.Add("b", CVariant("x"));
  ASSERT_EQ(VariantType_Dict, d.m_vType);
  Dict* map = d.GetP<Dict>();
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(2u, map->size());
  // The first value stored under a key stays: the later Add of 2 under "a" is ignored, and the
  // size remains 2.
  EXPECT_EQ(1, (*map)["a"].ToInt());
  EXPECT_EQ("x", (*map)["b"].ToString());
}

TEST(Variant, ArrayAdd) {
  CVariant a;
  a.Add(CVariant());
  EXPECT_EQ(VariantType_Empty, a.m_vType);
  a.Add(CVariant(1));
  a.Add(CVariant("two"));
  ASSERT_EQ(VariantType_Array, a.m_vType);
  Array* items = a.GetP<Array>();
  ASSERT_EQ(2u, items->size());
  EXPECT_EQ(1, (*items)[0].ToInt());
  EXPECT_EQ("two", (*items)[1].ToString());
}

// Copying a container gives the copy its own elements, while strings and buffers are held through
// shared pointers. A write into a copied buffer therefore shows in the original, as the last check
// proves.
TEST(Variant, ContainersAreCopiedStringsAndBuffersShared) {
  CVariant a;
  a.Add(CVariant(1));
  CVariant copy(a);
  copy.GetP<Array>()->push_back(CVariant(2));
  EXPECT_EQ(1u, a.GetP<Array>()->size());
  EXPECT_EQ(2u, copy.GetP<Array>()->size());

  CVariant s("shared");
  CVariant s2 = s;
  EXPECT_EQ(s.Get<boost::shared_ptr<std::string>>().get(), s2.Get<boost::shared_ptr<std::string>>().get());

  const unsigned char bytes[] = {1, 0, 3};
  CVariant buf;
  buf.SetBuffer(bytes, 3);
  CVariant buf2;
  buf2 = buf;
  EXPECT_EQ(3, buf2.m_nBufLen);
  (*buf2.GetP<Bytes>())[1] = 9;
  EXPECT_EQ(9, (*buf.GetP<Bytes>())[1]);
}

TEST(Variant, SelfAndElementAssignmentAreSafe) {
  CVariant v;
  v.Add(CVariant("inner"));
  v.Add(CVariant(2));
  v = v;
  EXPECT_EQ(2u, v.GetP<Array>()->size());
  // The source lives inside the array that this assignment discards, so its content has to be
  // taken over before the array is released.
  v = (*v.GetP<Array>())[0];
  EXPECT_EQ(VariantType_String, v.m_vType);
  EXPECT_EQ("inner", v.ToString());
}

TEST(Variant, Buffer) {
  const unsigned char bytes[] = {'a', 0, 'c'};
  CVariant v("old");
  // SetBuffer replaces the earlier string, kind included. The length is carried in m_nBufLen, so
  // the zero byte does not cut the text short.
  v.SetBuffer(bytes, 3);
  EXPECT_EQ(VariantType_Buffer, v.m_vType);
  EXPECT_EQ(3, v.m_nBufLen);
  EXPECT_EQ(std::string("a\0c", 3), v.ToString());
  CVariant empty;
  // A null pointer with length 0 still makes a buffer, which stays distinct from the Empty kind.
  empty.SetBuffer(nullptr, 0);
  EXPECT_EQ(VariantType_Buffer, empty.m_vType);
  EXPECT_EQ(0, empty.m_nBufLen);
  EXPECT_EQ("", empty.ToString());
}

TEST(Variant, DetachMovesWithoutCopy) {
  const unsigned char bytes[] = {5, 6};
  CVariant a;
  a.SetBuffer(bytes, 2);
  const unsigned char* data = a.GetP<Bytes>()->get();
  CVariant b(3);
  // Detach drops the target's old integer and hands over the same memory block, so the address
  // noted before must match afterwards. The source ends up empty.
  a.Detach(&b);
  EXPECT_EQ(VariantType_Empty, a.m_vType);
  EXPECT_EQ(VariantType_Buffer, b.m_vType);
  EXPECT_EQ(2, b.m_nBufLen);
  EXPECT_EQ(data, b.GetP<Bytes>()->get());
}

// Wrong kinds stop the program through assert, so these tests need a build without NDEBUG. Each
// statement runs in a child process, which keeps the abort away from the other tests.
TEST(VariantDeathTest, KindErrorsAssert) {
  EXPECT_DEATH(CVariant("x").ToInt(), "ToInt.*Assertion `0' failed");
  EXPECT_DEATH(CVariant(1.0).ToInt(), "ToInt");
  EXPECT_DEATH(CVariant().ToInt(), "ToInt");
  // The first Add fixes the container type: an array takes no keyed values, and below a dictionary
  // takes no unkeyed ones and an integer takes neither.
  EXPECT_DEATH(
      {
        CVariant a;
        a.Add(CVariant(1));
        a.Add("k", CVariant(1));
      },
      "Add.*Assertion `false' failed");
  EXPECT_DEATH(
      {
        CVariant d;
        d.Add("k", CVariant(1));
        d.Add(CVariant(1));
      },
      "Add");
  EXPECT_DEATH(
      {
        CVariant i(1);
        i.Add(CVariant(1));
      },
      "Add");
  EXPECT_DEATH(
      {
        CVariant i(1);
        i.Add("k", CVariant(1));
      },
      "Add");
}
