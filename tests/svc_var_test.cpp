// Tagged service values: strings, maps, arrays and the newest-first push.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svc/var.h"

namespace {
// Collects the array's elements in index order via kavoz_var_array_get, turning any element that
// is not an int into -999 so a wrong type shows up as a mismatch in the compared vector.
std::vector<int32_t> ints(const kavoz_var_array &a)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < a.count; i++) {
        kavoz_var *v = kavoz_var_array_get(&a, i);
        out.push_back(v->type == KAVOZ_VAR_INT ? v->i : -999);
    }
    return out;
}
// Returns the int value by struct copy, so the tests can pass a fresh local to set, add and push
// in one line.
kavoz_var I(int32_t i)
{
    kavoz_var v;
    kavoz_var_int(&v, i);
    return v;
}
} // namespace

TEST(SvcVar, StringsKeepEmbeddedZeros)
{
    kavoz_var v;
    // The length is given explicitly so the zero at index 1 is kept; the stored string still gets
    // a terminating zero at s.str[3].
    ASSERT_TRUE(kavoz_var_string(&v, "a\0b", 3));
    EXPECT_EQ(v.type, KAVOZ_VAR_STRING);
    EXPECT_EQ(v.s.len, 3u);
    EXPECT_EQ(std::string(v.s.str, 3), std::string("a\0b", 3));
    EXPECT_EQ(v.s.str[3], 0);
    kavoz_var c;
    ASSERT_TRUE(kavoz_var_copy(&c, &v));
    EXPECT_TRUE(kavoz_var_equal(&c, &v));
    kavoz_var_free(&v);
    kavoz_var_free(&c);
    // Freeing resets the value to the NIL type, so a freed value reads as empty rather than as a
    // stale string.
    EXPECT_EQ(c.type, KAVOZ_VAR_NIL);
}

TEST(SvcVar, MapStoresByCopyAndReplaces)
{
    kavoz_var m;
    ASSERT_TRUE(kavoz_var_new_map(&m));
    kavoz_var s;
    // With length 0 and a terminated literal, the stored text is later read back as a full C
    // string.
    ASSERT_TRUE(kavoz_var_string(&s, "one", 0));
    kavoz_var *slot = kavoz_var_map_set(m.m, "k", &s);
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(kavoz_var_string(&s, "two", 0));
    // Setting a key that already exists overwrites the value in its slot, so pointers returned for
    // that key stay valid across a replace.
    EXPECT_EQ(kavoz_var_map_set(m.m, "k", &s), slot); // same address after replacing
    EXPECT_STREQ(kavoz_var_map_get(m.m, "k")->s.str, "two");
    kavoz_var i = I(3);
    kavoz_var_map_set(m.m, "j", &i);
    EXPECT_EQ(kavoz_var_map_size(m.m), 2u);
    std::vector<std::string> keys;
    // The callback gets the caller's pointer back as its first argument and returns true for every
    // key; both keys are expected in the result.
    kavoz_var_map_foreach(
        m.m,
        [](void *arg, const char *key, kavoz_var *) {
            ((std::vector<std::string> *)arg)->push_back(key);
            return true;
        },
        &keys);
    // "j" comes before "k" even though "k" was inserted first.
    EXPECT_EQ(keys, (std::vector<std::string>{"j", "k"}));
    EXPECT_TRUE(kavoz_var_map_remove(m.m, "k"));
    EXPECT_EQ(kavoz_var_map_get(m.m, "k"), nullptr);
    kavoz_var_free(&m);
}

TEST(SvcVar, ArrayResizeGetSetAdd)
{
    kavoz_var_array a;
    // The array starts with count 2, and lenview reports the count as an int value that add,
    // resize and clr keep in step.
    ASSERT_TRUE(kavoz_var_array_init(&a, 2));
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(kavoz_var_array_lenview(&a)->i, 2);
    // Resizing to the current count returns false.
    EXPECT_FALSE(kavoz_var_array_resize(&a, 2)); // equal count
    kavoz_var v = I(5);
    // Index 1 is the last valid slot when count is 2; set at 2 fails and get returns nullptr for
    // -1 and for count.
    EXPECT_TRUE(kavoz_var_array_set(&a, 1, &v));
    EXPECT_FALSE(kavoz_var_array_set(&a, 2, &v));
    EXPECT_EQ(kavoz_var_array_get(&a, -1), nullptr);
    EXPECT_EQ(kavoz_var_array_get(&a, 2), nullptr);
    kavoz_var s;
    ASSERT_TRUE(kavoz_var_string(&s, "x", 0));
    EXPECT_TRUE(kavoz_var_array_add(&a, &s));
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(kavoz_var_array_lenview(&a)->i, 3);
    // Shrinking from 3 to 1 frees the dropped elements, the string among them.
    EXPECT_TRUE(kavoz_var_array_resize(&a, 1)); // frees the string
    EXPECT_EQ(kavoz_var_array_lenview(&a)->i, 1);
    // Growing from 1 to 4 fills the new slots with NIL values.
    EXPECT_TRUE(kavoz_var_array_resize(&a, 4));
    EXPECT_EQ(kavoz_var_array_get(&a, 3)->type, KAVOZ_VAR_NIL);
    EXPECT_FALSE(kavoz_var_array_resize(&a, -1));
    EXPECT_FALSE(kavoz_var_array_resize(&a, KAVOZ_VAR_ARRAY_MAX + 1));
    kavoz_var_array_clr(&a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(kavoz_var_array_lenview(&a)->i, 0);
    // Clearing an already empty array is allowed.
    kavoz_var_array_clr(&a);
}

// Push puts the value at index 0, shifts the rest down and drops whatever falls past the current
// length, only appending when the array is empty. Trace: {1} plus 2 gives {2}; {10,11,12} plus 9
// gives {9,10,11}; with a limit of 2, {9,10,11} is first cut to {9,10}, so 8 gives {8,9}.
TEST(SvcVar, PushKeepsNewestFirst)
{
    kavoz_var_array a;
    ASSERT_TRUE(kavoz_var_array_init(&a, 0));
    kavoz_var v = I(1);
    ASSERT_TRUE(kavoz_var_array_push(&a, &v, 3)); // empty: appended
    EXPECT_EQ(ints(a), (std::vector<int32_t>{1}));
    v = I(2);
    ASSERT_TRUE(kavoz_var_array_push(&a, &v, 3)); // length stays 1
    EXPECT_EQ(ints(a), (std::vector<int32_t>{2}));
    kavoz_var_array_resize(&a, 3);
    for (int i = 0; i < 3; i++) {
        v = I(10 + i);
        kavoz_var_array_set(&a, i, &v);
    }
    v = I(9);
    ASSERT_TRUE(kavoz_var_array_push(&a, &v, 3));
    EXPECT_EQ(ints(a), (std::vector<int32_t>{9, 10, 11}));
    v = I(8);
    ASSERT_TRUE(kavoz_var_array_push(&a, &v, 2)); // cut to 2 first
    EXPECT_EQ(ints(a), (std::vector<int32_t>{8, 9}));
    kavoz_var_array_clr(&a);
}

TEST(SvcVar, DeepCopyOfNestedValues)
{
    kavoz_var root;
    ASSERT_TRUE(kavoz_var_new_map(&root));
    kavoz_var arr;
    ASSERT_TRUE(kavoz_var_new_array(&arr, 2));
    kavoz_var s;
    ASSERT_TRUE(kavoz_var_string(&s, "deep", 0));
    // Index 0 is left NIL; only index 1 holds the string.
    kavoz_var_array_set(&arr.a, 1, &s);
    kavoz_var_map_set(root.m, "list", &arr);
    kavoz_var copy;
    ASSERT_TRUE(kavoz_var_copy(&copy, &root));
    EXPECT_TRUE(kavoz_var_equal(&copy, &root));
    kavoz_var *elem = kavoz_var_array_get(&kavoz_var_map_get(copy.m, "list")->a, 1);
    // The copy owns its own string buffer, and it still reads "deep" after root and everything
    // under it are freed.
    EXPECT_NE(elem->s.str, s.s.str);
    kavoz_var_free(&root);
    EXPECT_STREQ(elem->s.str, "deep");
    kavoz_var_free(&copy);
}
