-- The four kernels of bench/script_vm_bench.cpp in Lua; prints "KERNEL ms" per kernel: the median of
-- three rounds, each the average of as many runs as fit in about 0.3 s of processor time.
local function intloop()
  local acc = 0
  for i = 1, 1000000 do acc = (acc + i * 3) % 1000003 end
  return acc
end

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local function fib20() return fib(20) end

local function strbuild()
  local s = ""
  for _ = 1, 200 do s = s .. "x" end
  return #s
end

local a = {}
local function arraysum()
  for i = 0, 999 do a[i] = i end
  local sum = 0
  for i = 0, 999 do sum = sum + a[i] end
  return sum
end

local function round(f)
  local runs, start = 0, os.clock()
  repeat
    f()
    runs = runs + 1
  until os.clock() - start >= 0.3
  return (os.clock() - start) * 1000 / runs
end

local function measure(name, f)
  f()
  local t = {round(f), round(f), round(f)}
  table.sort(t)
  print(string.format("%s %.6f", name, t[2]))
end

measure("intloop", intloop)
measure("fib20", fib20)
measure("strbuild", strbuild)
measure("arraysum", arraysum)
