declare @d decimal(18,4)
set @d = 1.5 * 3 / 7
print @d
