-- Recursive function calls: the 30th Fibonacci number, 1.6 million calls.
local function fib(x)
  if x < 2 then
    return x
  end
  return fib(x - 1) + fib(x - 2)
end
print(fib(30))
