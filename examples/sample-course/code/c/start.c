/* 返回 1 到 100 之间所有 3 的倍数之和 */
int solve(void) {
    int sum = 0;
    return sum;
}
