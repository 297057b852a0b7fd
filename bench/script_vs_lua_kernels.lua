-- The kernels of bench/script_vm_bench.cpp in Lua, with the same work and the same data shapes; prints
-- "KERNEL ms" per kernel for one round: the average of as many runs as fit in about 0.2 s of processor
-- time. bench/script-vs-lua calls it once per round, between rounds of ours.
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
  for _ = 1, 20000 do s = s .. "x" end
  return #s
end

local function arraysum()
  local a = {}
  for r = 0, 99 do
    local row = {}
    a[r] = row
    for c = 0, 999 do row[c] = r * 1000 + c end
  end
  local sum = 0
  for r = 0, 99 do
    local row = a[r]
    for c = 0, 999 do sum = sum + row[c] end
  end
  return sum
end

local function sieve()
  local f = {}
  for r = 0, 199 do
    local row = {}
    f[r] = row
    for c = 0, 999 do row[c] = 1 end
  end
  f[0][0] = 0
  f[0][1] = 0
  for i = 2, 447 do
    if f[0][i] ~= 0 then
      local k = i * i
      local r, c = k // 1000, k % 1000
      while r < 200 do
        f[r][c] = 0
        c = c + i
        if c >= 1000 then
          c = c - 1000
          r = r + 1
        end
      end
    end
  end
  local count = 0
  for r = 0, 199 do
    local row = f[r]
    for c = 0, 999 do count = count + row[c] end
  end
  return count
end

local function records()
  local rs = {}
  for k = 0, 999 do rs[k] = {a = 0, b = 0, c = 0} end
  for _ = 1, 200 do
    for k = 0, 999 do
      local r = rs[k]
      r.a = r.a + k
      r.b = r.b + r.a
      r.c = r.b % 7
    end
  end
  local sum = 0
  for k = 0, 999 do sum = sum + rs[k].c end
  return sum
end

-- The text is built once, outside the measured work.
local lines = {}
do
  local s = string.rep("abcdefghij", 100)
  for r = 0, 99 do lines[r] = s end
  lines[99] = s:sub(1, 994) .. "needle"
end
local function strscan()
  local count, at = 0, -1
  for r = 0, 99 do
    local s = lines[r]
    for c = 1, 1000 do
      if s:byte(c) == 97 then count = count + 1 end
    end
    local p = s:find("needle", 1, true)
    if p and at < 0 then at = r * 1000 + p - 1 end
  end
  return count, at
end

local function round(f)
  local runs, start = 0, os.clock()
  repeat
    f()
    runs = runs + 1
  until os.clock() - start >= 0.2
  return (os.clock() - start) * 1000 / runs
end

local kernels = {
  {"intloop", intloop}, {"fib20", fib20}, {"strbuild", strbuild}, {"arraysum", arraysum},
  {"sieve", sieve}, {"records", records}, {"strscan", strscan},
}
assert(sieve() == 17984 and arraysum() == 4999950000 and select(2, strscan()) == 99994)
for _, k in ipairs(kernels) do print(string.format("%s %.6f", k[1], round(k[2]))) end
