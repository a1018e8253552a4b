# 计算 1 到 10 的平方和，存入 total，然后输出 done
total = 0
